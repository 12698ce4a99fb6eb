// kivo watch on a served digital module: --rising and --falling show only
// those edges of digital signals, while the chart draws every change.
#include <atomic>
#include <thread>

#include "served_fixture.h"
#include "tool_support.h"

namespace {

using kivo::test::runInProcess;

// Each test serves its own digital module and runs the watch command inside the test process, with
// a second client making the edges. The tests check what was shown, not how many toggles it took.
class WatchEdges : public kivo::test::ServedTest {
protected:
    void SetUp() override {
        kivo::serve::ServeOptions options;
        options.module = "digital";
        serve(options);
    }
    // Watches di.0 with these options while another client toggles it.
    kivo::test::KivoRun watchWhileToggling(std::vector<std::string> args) {
        std::atomic<bool> done{false};
        // The first value set is 1, then 0, and so on, so edges alternate strictly. The loop's
        // upper limit ends the thread even if the flag is never raised.
        std::thread toggler([&] {
            auto client = connect();
            std::string error;
            for (int i = 0; !done && i < 1000000; ++i) ASSERT_TRUE(client->setSignal("di.0", i % 2 == 0, error)) << error;
        });
        args.insert(args.begin(), {"watch", "--connect", socket});
        auto run = runInProcess(args);
        // Must come before the join, which would otherwise wait for the whole million toggles.
        done = true;
        toggler.join();
        return run;
    }
};

TEST_F(WatchEdges, each_filter_shows_only_its_edges_and_counts_only_them) {
    struct Case {
        const char *flag;
        const char *line;  // every line shown
    };
    // Both rounds write the same chart path, so it is read back before the next watch replaces it.
    for (const Case &c : {Case{"--rising", "di.0 = 1"}, Case{"--falling", "di.0 = 0"}}) {
        const std::string svg = folder.path() + "/edges.svg";
        auto run = watchWhileToggling({c.flag, "--count", "3", "--svg", svg, "di.0"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        int shown = 0;
        for (std::string line; std::getline(lines, line); ++shown)
            EXPECT_NE(line.find(c.line), std::string::npos) << c.flag << ": " << line;
        EXPECT_EQ(shown, 3) << run.out;
        // The chart has the edges the filter left out too: at least five.
        const std::string chart = kivo::test::readFile(svg);
        EXPECT_EQ(kivo::test::xmlProblem(chart), "");
        // Each point is one x,y pair, so the commas give the number of points. A missing lane
        // leaves 0 and fails the check below.
        size_t points = 0;
        for (const kivo::test::XmlElement &e : kivo::test::xmlElements(chart))
            if (e.name == "polyline" && e.attributes.at("id") == "lane-di.0")
                points = static_cast<size_t>(std::count(e.attributes.at("points").begin(),
                                                        e.attributes.at("points").end(), ','));
        // Three rising edges have two falling ones between them, five changes in all. Two points a
        // change plus the two ends of the lane make 12.
        EXPECT_GE(points, 2u + 2u * 5u) << chart;
    }
}

TEST_F(WatchEdges, both_filters_show_every_change_and_a_filter_needs_a_digital_signal) {
    auto both = watchWhileToggling({"--rising", "--falling", "--count", "4", "di.0"});
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_NE(both.out.find("di.0 = 0"), std::string::npos) << both.out;
    EXPECT_NE(both.out.find("di.0 = 1"), std::string::npos) << both.out;
    // No toggler is needed here, because the command ends with status 2 instead of waiting for a
    // change.
    auto refused = runInProcess({"watch", "--connect", socket, "--rising", "--count", "1", "clock.us"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "kivo watch: --rising and --falling filter digital signals, and none is watched\n");
}

}  // namespace
