/*
 * Turns the simulator's state into one JSON object for the run summary. Module, virtual time and
 * request count are filled first, then the motion parts if the module has them.
 */
#include "hardware_report.h"

#include <vector>

namespace kivo::serve {

nlohmann::json hardwareReport(KivoSim *sim, uint64_t requests) {
    nlohmann::json j = {{"module", kivosim_module_name(sim)},
                        {"virtual_us", kivosim_now_us(sim)},
                        {"requests", requests}};
    KivoSimMotionFrames frames;
    // Without motion frames the report ends here, so "frames", "path" and "position" are absent
    // and a reader has to test for them.
    if (!kivosim_motion_frames(sim, &frames)) return j;
    j["frames"] = {{"good", frames.good},         {"bad", frames.bad},
                   {"repeated", frames.repeated}, {"overflowed", frames.overflowed},
                   {"rejected", frames.rejected}};
    const size_t n = kivosim_motion_path_size(sim);
    std::vector<KivoSimMotionPoint> points(n);
    if (n != 0) kivosim_motion_path(sim, 0, points.data(), n);
    // The path's corners: a point wherever the motion changed.
    nlohmann::json path = nlohmann::json::array();
    // Each corner is an array of time, x and y, so x is at index 1.
    for (const KivoSimMotionPoint &p : points) path.push_back({p.time_us, p.x, p.y});
    j["path"] = path;
    KivoSimMotionState state;
    if (kivosim_motion_state(sim, &state)) j["position"] = {state.x, state.y};
    return j;
}

}  // namespace kivo::serve
