// Interim signal access over the simulator's per-module functions, until the
// simulator carries its own signal table; the panel sees only this file's
// three functions.
#include "signal_access.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace kivo::panel {

namespace {

struct Entry {
    Signal signal;
    std::function<bool(KivoSim *, double &)> get;
    std::function<bool(KivoSim *, double)> set;  // empty: read only
};

bool bitOf(uint32_t word, int bit) { return ((word >> bit) & 1u) != 0; }

std::vector<Entry> &entries() {
    static std::vector<Entry> table = [] {
        std::vector<Entry> t;
        auto add = [&t](std::string name, std::string type, std::string unit, double lo, double hi,
                        std::string description, std::function<bool(KivoSim *, double &)> get,
                        std::function<bool(KivoSim *, double)> set = {}) {
            Signal s{name, type, unit, lo, hi, !set, description};
            t.push_back({s, std::move(get), std::move(set)});
        };
        add("clock.us", "int", "us", 0, 1.8e19, "virtual time",
            [](KivoSim *sim, double &v) { v = double(kivosim_now_us(sim)); return true; });
        add("led", "int", "", 0, 4294967295.0, "LED display of slot 1", [](KivoSim *sim, double &v) {
            uint32_t pattern = 0;
            int width = 0;
            if (!kivosim_led_display(sim, 1, &pattern, &width)) return false;
            v = pattern;
            return true;
        });
        add("board.watchdog.restarts", "int", "", 0, 4294967295.0, "restarts by a watchdog",
            [](KivoSim *sim, double &v) { v = kivosim_restart_count(sim); return true; });
        static uint32_t inputs = 0;
        for (int i = 0; i < 32; ++i) {
            add("di." + std::to_string(i), "bool", "", 0, 1, "digital input",
                [i](KivoSim *sim, double &v) {
                    uint32_t out;
                    if (!kivosim_digital_outputs(sim, &out)) return false;
                    v = bitOf(inputs, i);
                    return true;
                },
                [i](KivoSim *sim, double v) {
                    uint32_t next = v != 0 ? inputs | (1u << i) : inputs & ~(1u << i);
                    if (!kivosim_set_digital_inputs(sim, next)) return false;
                    inputs = next;
                    return true;
                });
        }
        for (int i = 0; i < 32; ++i)
            add("do." + std::to_string(i), "bool", "", 0, 1, "digital output",
                [i](KivoSim *sim, double &v) {
                    uint32_t out;
                    if (!kivosim_digital_outputs(sim, &out)) return false;
                    v = bitOf(out, i);
                    return true;
                });
        static double volts[8] = {};
        for (int i = 0; i < 8; ++i)
            add("ai." + std::to_string(i), "float", "V", -10, 10, "volts applied to analog input",
                [i](KivoSim *sim, double &v) {
                    if (std::strcmp(kivosim_module_name(sim), "6253A") != 0) return false;
                    v = volts[i];
                    return true;
                },
                [i](KivoSim *sim, double v) {
                    if (!kivosim_6253a_set_volts(sim, i, v)) return false;
                    volts[i] = v;
                    return true;
                });
        for (int axis = 0; axis < 2; ++axis) {
            std::string a = axis == 0 ? "x" : "y";
            add("motion." + a + ".position", "int", "pulses", -2147483648.0, 2147483647.0,
                "axis position", [axis](KivoSim *sim, double &v) {
                    KivoSimMotionState s;
                    if (!kivosim_motion_state(sim, &s)) return false;
                    v = double(axis == 0 ? s.x : s.y);
                    return true;
                });
            add("motion." + a + ".moving", "bool", "", 0, 1, "moving bit", [axis](KivoSim *sim, double &v) {
                KivoSimMotionState s;
                if (!kivosim_motion_state(sim, &s)) return false;
                v = axis == 0 ? s.moving_x : s.moving_y;
                return true;
            });
            static uint8_t switches[2] = {};
            const char *names[] = {"limit_plus", "limit_minus", "origin"};
            for (int b = 0; b < 3; ++b)
                add("motion." + a + "." + names[b], "bool", "", 0, 1, "axis switch",
                    [axis, b](KivoSim *sim, double &v) {
                        KivoSimMotionState s;
                        if (!kivosim_motion_state(sim, &s)) return false;
                        v = (switches[axis] >> b) & 1;
                        return true;
                    },
                    [axis, b](KivoSim *sim, double v) {
                        uint8_t next = v != 0 ? switches[axis] | (1 << b) : switches[axis] & ~(1 << b);
                        if (!kivosim_motion_set_inputs(sim, axis, next)) return false;
                        switches[axis] = next;
                        return true;
                    });
        }
        add("motion.queued", "int", "", 0, 1e9, "commands waiting", [](KivoSim *sim, double &v) {
            KivoSimMotionState s;
            if (!kivosim_motion_state(sim, &s)) return false;
            v = double(s.queued);
            return true;
        });
        add("motion.frames.good", "int", "", 0, 1e18, "good frames", [](KivoSim *sim, double &v) {
            KivoSimMotionFrames f;
            if (!kivosim_motion_frames(sim, &f)) return false;
            v = double(f.good);
            return true;
        });
        add("motion.frames.bad", "int", "", 0, 1e18, "bad frames", [](KivoSim *sim, double &v) {
            KivoSimMotionFrames f;
            if (!kivosim_motion_frames(sim, &f)) return false;
            v = double(f.bad);
            return true;
        });
        return t;
    }();
    return table;
}

const Entry *find(const std::string &name) {
    for (const Entry &e : entries())
        if (e.signal.name == name) return &e;
    return nullptr;
}

std::string refusal(const Entry *entry, const std::string &name, double value) {
    if (entry == nullptr) return "no signal named '" + name + "'";
    const Signal &s = entry->signal;
    if (!entry->set) return s.name + " is read only";
    char text[160];
    std::snprintf(text, sizeof text, "%s: %g is outside %g to %g%s%s", s.name.c_str(), value, s.minimum,
                  s.maximum, s.unit.empty() ? "" : " ", s.unit.c_str());
    if (!(value >= s.minimum && value <= s.maximum)) return text;
    if (s.type != "float" && value != std::floor(value)) return s.name + " takes whole numbers";
    return {};
}

}  // namespace

std::vector<Signal> signalTable(KivoSim *) {
    std::vector<Signal> table;
    for (const Entry &e : entries()) table.push_back(e.signal);
    return table;
}

std::vector<std::optional<double>> readSignals(KivoSim *sim, const std::vector<Signal> &table) {
    std::vector<std::optional<double>> values;
    values.reserve(table.size());
    for (const Signal &s : table) {
        const Entry *e = find(s.name);
        double v = 0;
        if (e != nullptr && e->get(sim, v))
            values.emplace_back(v);
        else
            values.emplace_back();
    }
    return values;
}

std::string writeSignals(KivoSim *sim, const std::vector<std::pair<std::string, double>> &changes) {
    std::vector<std::pair<std::string, double>> undo;
    for (const auto &[name, value] : changes) {
        const Entry *e = find(name);
        std::string why = refusal(e, name, value);
        double old = 0;
        if (why.empty() && !e->get(sim, old)) why = name + ": the module in the slot has no such signal";
        if (why.empty() && !e->set(sim, value)) why = name + ": refused by the simulator";
        if (!why.empty()) {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) find(it->first)->set(sim, it->second);
            return why;
        }
        undo.emplace_back(name, old);
    }
    return {};
}

}  // namespace kivo::panel
