// The lines of the module in the slot over virtual time: sampled at every
// port access, kept as changes, written as a Value Change Dump.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "KivoSDK.h"
#include "capi_fixture.h"
#include "temp_folder.h"

namespace kivo::test {
namespace {

constexpr uint32_t kSlot = 0xBCA00000u;

class WaveformTest : public CApiSimTest {
protected:
    // Returns the text of the dump, or an empty string when the C API refuses to write one. The
    // scratch folder is local, so the file is read in full before returning.
    std::string vcd() {
        TempFolder folder("wave");
        const std::string path = folder.path() + "/lines.vcd";
        if (!kivosim_write_vcd(sim, path.c_str())) return "";
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

TEST_F(WaveformTest, each_line_changes_at_the_virtual_time_of_the_access_that_changed_it) {
    ASSERT_TRUE(kivosim_insert_module(sim, "digital", 0));
    kivosim_record_lines(sim, 1);
    // No access comes between the start of recording and this reading, so it is the time of the
    // first values. The two later times are read right after each write, as a change is stamped
    // with the clock after its access.
    const uint64_t start = kivosim_now_us(sim);
    IoWriteByte(kSlot + 2, 0x01);  // output 8 on
    const uint64_t on = kivosim_now_us(sim);
    IoWriteByte(kSlot + 2, 0x00);
    const uint64_t off = kivosim_now_us(sim);
    const std::string text = vcd();

    // Output 8 is bit 8 of the "do" line: wire do_8, the ninth wire ("i").
    EXPECT_NE(text.find("$var wire 1 i do_8 $end"), std::string::npos) << text;
    EXPECT_NE(text.find("#" + std::to_string(start) + "\n$dumpvars\n"), std::string::npos) << text;
    // In a dump, a change of one wire is its new value directly followed by its identifier, under
    // the line with the time.
    EXPECT_NE(text.find("#" + std::to_string(on) + "\n1i\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#" + std::to_string(off) + "\n0i\n"), std::string::npos) << text;
    // Only those two changes after the first values: nothing else moved.
    EXPECT_EQ(text.find("1i\n", text.find("1i\n") + 1), std::string::npos) << text;
}

TEST_F(WaveformTest, nothing_is_written_while_no_recording_runs) {
    ASSERT_TRUE(kivosim_insert_module(sim, "6472", 0));
    EXPECT_EQ(vcd(), "");
    kivosim_record_lines(sim, 1);
    // Once recording is stopped the dump is refused, though a recording ran before, so it has to
    // be written while recording is on.
    kivosim_record_lines(sim, 0);
    EXPECT_EQ(vcd(), "");
    EXPECT_EQ(kivosim_write_vcd(nullptr, "x.vcd"), 0);
}

TEST_F(WaveformTest, modules_are_inserted_by_their_catalogue_names) {
    // name is what the caller asks for, model what the module reports; they differ for plain,
    // which gives scripted.
    const struct {
        const char *name;
        const char *model;
    } cases[] = {{"empty", "empty"}, {"plain", "scripted"}, {"digital", "digital"}, {"6253A", "6253A"},
                 {"6361", "6361"},   {"6472", "6472"},      {"6535", "6535"},       {"6546", "6546"}};
    for (const auto &c : cases) {
        EXPECT_EQ(kivosim_insert_module(sim, c.name, 32), 1) << c.name;
        EXPECT_STREQ(kivosim_module_name(sim), c.model);
    }
    EXPECT_EQ(kivosim_insert_module(sim, "6999", 0), 0);
    EXPECT_STREQ(kivosim_module_name(sim), "6546") << "an unknown name leaves the slot as it was";
    EXPECT_EQ(kivosim_insert_module(sim, nullptr, 0), 0);
}

}  // namespace
}  // namespace kivo::test

#include "digital_module.h"
#include "waveform.h"

namespace kivo::test {
namespace {

TEST(WaveformCapacity, a_full_recording_keeps_its_start_and_says_how_many_changes_it_dropped) {
    kivo::sim::DigitalModule module;
    kivo::sim::Waveform wave(&module, 2);
    // Samples are taken at 0, 10, 20, 30 and 40 with the latches at 1 to 5, so each one is a
    // change. With room for two, those at 0 and 10 are kept and three are counted as dropped.
    for (uint64_t t = 0; t < 5; ++t) {
        module.write(0, static_cast<uint8_t>(t + 1));  // output latches 0-7 change every time
        wave.sample(10 * t, &module, 0);
    }
    EXPECT_EQ(wave.changes(), 2u);
    EXPECT_EQ(wave.dropped(), 3u);
    // The argument is the end time of the dump, here later than the last sample at 40.
    const std::string text = wave.vcd(100);
    EXPECT_NE(text.find("$comment 3 later changes were not kept"), std::string::npos) << text;
    EXPECT_NE(text.find("#10\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("#20\n"), std::string::npos) << text;
    EXPECT_NE(text.find("#100\n"), std::string::npos) << "the end of the recording is written";
}

}  // namespace
}  // namespace kivo::test
