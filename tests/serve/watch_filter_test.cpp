// A watch with an interval: at most one line per signal in that much virtual
// time, and the latest value always comes, even when time stands still.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "served_fixture.h"
#include "watch_filter.h"

namespace {

using kivo::serve::WatchFilter;

struct Step {
    enum { Look, Flush } kind;
    uint64_t nowUs;
    double value;          // Look: the signal's value then
    std::vector<double> shown;  // the values shown by this step
};

TEST(WatchFilter, holds_back_changes_within_the_interval_and_never_loses_the_latest) {
    const std::vector<Step> steps = {
        {Step::Look, 0, 0, {}},             // the value at the start is not a change
        {Step::Look, 10, 1, {1}},           // the first change at once
        {Step::Look, 20, 2, {}},            // within 1000 us: held
        {Step::Look, 30, 3, {}},            // held, the latest replaces it
        {Step::Flush, 30, 0, {3}},          // quiet: the latest comes
        {Step::Flush, 30, 0, {}},           // nothing twice
        {Step::Look, 40, 4, {}},            // 10 us after the last line: held
        {Step::Look, 1040, 4, {4}},         // the interval has passed: shown then
        {Step::Look, 1050, 5, {}},          // held ...
        {Step::Look, 1060, 4, {}},          // ... and back to what was shown: nothing held
        {Step::Flush, 1060, 0, {}},
    };
    WatchFilter filter({0}, 1000);
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        const auto lines = s.kind == Step::Look ? filter.look(s.nowUs, {s.value}) : filter.flush(s.nowUs);
        std::vector<double> shown;
        for (const auto &line : lines) {
            EXPECT_EQ(line.timeUs, s.nowUs) << "step " << i;
            shown.push_back(line.value);
        }
        EXPECT_EQ(shown, s.shown) << "step " << i;
    }
    EXPECT_FALSE(filter.holding());
}

class WatchInterval : public kivo::test::ServedTest {};

TEST_F(WatchInterval, the_final_value_comes_on_the_virtual_clock) {
    kivo::serve::ServeOptions options;
    options.module = "6472";
    serve(options);
    auto watcher = connect();
    std::mutex mutex;
    std::condition_variable changed;
    bool accepted = false;
    std::vector<double> seen;
    std::string error;
    std::thread watching([&] {
        watcher->watch({"cnt.0.hz"}, 1000,
                       [&](uint64_t, const std::string &, double value) {
                           std::lock_guard<std::mutex> lock(mutex);
                           seen.push_back(value);
                           changed.notify_all();
                           return seen.size() < 2;
                       },
                       error, [&] {
                           std::lock_guard<std::mutex> lock(mutex);
                           accepted = true;
                           changed.notify_all();
                       });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return accepted; });
    }
    auto setter = connect();
    ASSERT_TRUE(setter->setSignal("cnt.0.hz", 1, error)) << error;
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !seen.empty(); });
    }
    // No virtual time passes: both come within the interval of the first line.
    for (double hz : {2.0, 3.0}) EXPECT_TRUE(setter->setSignal("cnt.0.hz", hz, error)) << error;
    bool arrived = false;
    {
        // A bound, not a pace: the line comes once the controller is quiet.
        std::unique_lock<std::mutex> lock(mutex);
        arrived = changed.wait_for(lock, std::chrono::seconds(20), [&] { return seen.size() >= 2; });
    }
    EXPECT_TRUE(arrived) << "the final value never came";
    if (!arrived) server->stop();  // ends the watch
    watching.join();
    EXPECT_EQ(seen, (std::vector<double>{1, 3}));
}

}  // namespace
