// kivo info shows the catalogue entry of the module in the slot: what the
// library reads from the model agrees with what the entry says of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tool_support.h"

namespace kivo::test {
namespace {

// The parameter is the module's name, as given to the --module option.
class ModuleInfo : public ::testing::TestWithParam<const char *> {};

TEST_P(ModuleInfo, the_entry_matches_the_identification_the_library_reads) {
    const KivoRun run = runInProcess({"info", "--json", "--module", GetParam()});
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json j = nlohmann::json::parse(run.out);
    const nlohmann::json &entry = j["catalogue_entry"];
    EXPECT_EQ(entry["name"], GetParam());
    EXPECT_EQ(entry["identification"], j["module"]["identification"]);
    EXPECT_EQ(entry["library_name"], j["module"]["text"]);  // the name the library gives the module
    ASSERT_FALSE(entry["channels"].empty());
    for (const nlohmann::json &c : entry["channels"]) {
        EXPECT_GT(c["count"].get<int>(), 0) << c;
        EXPECT_FALSE(c["range"].get<std::string>().empty()) << c;
        EXPECT_FALSE(c["resolution"].get<std::string>().empty()) << c;
    }
    EXPECT_FALSE(j["signals"].empty());
}

// Runs the test above once for each name; a new module is covered only when it is added here.
INSTANTIATE_TEST_SUITE_P(Models, ModuleInfo, ::testing::Values("digital", "6253a", "6361", "6472", "6535", "6546"));

TEST(ModuleInfoText, names_channels_with_units_and_resolution_ports_lines_and_signals) {
    const KivoRun run = runInProcess({"info", "--module", "6361"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The braces in the last part are literal: the text prints a pattern for the numbered signals,
    // not one line for each.
    for (const char *part : {"catalogue entry 6361: analog output module", "voltage output  4 channels, -10 to +10, in V",
                             "current output  4 channels, 0 to 20, in mA", "resolution 14 bits",
                             "+4  write channel and code bits 8-13: 0x3f code bits 8-13; 0xc0 channel",
                             "cal.select", "ao.{n}.volts"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
}

}  // namespace
}  // namespace kivo::test
