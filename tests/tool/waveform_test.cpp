// Waveforms of the module's lines as a Value Change Dump: what kivo writes is
// read back by sigrok's own decoders, which must find the 93C46 transfers and
// the words that the library wrote and read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"
#include "tool_support.h"

namespace kivo::test {
namespace {

// One word transfer as sigrok annotates it. Address and data stay as printed text, so equality
// also depends on the number of digits: "0x5" would not equal "0x0005".
struct Transfer {
    std::string kind;  // "Write word", "Read word"
    std::string address;
    std::string data;
    bool operator==(const Transfer &o) const { return kind == o.kind && address == o.address && data == o.data; }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Transfer; failed comparisons then print readable transfers.
void PrintTo(const Transfer &t, std::ostream *os) { *os << t.kind << " " << t.address << " " << t.data; }

// The word transfers in sigrok's eeprom93xx annotations, in order.
std::vector<Transfer> wordTransfers(const std::string &annotations) {
    std::vector<Transfer> transfers;
    std::istringstream lines(annotations);
    std::string line;
    const std::string prefix = "eeprom93xx-1: ";
    while (std::getline(lines, line)) {
        // rfind from position 0 matches only at the start of the line, so annotations of other
        // decoders are skipped.
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string text = line.substr(prefix.size());
        if (text == "Write word" || text == "Read word") {
            // A kind line opens a transfer with empty fields, which the address and data lines
            // after it fill. Only an empty field of the newest transfer is filled, so the first
            // value stands and lines before any transfer are dropped.
            transfers.push_back({text, "", ""});
        } else if (!transfers.empty() && text.rfind("Address: ", 0) == 0 && transfers.back().address.empty()) {
            transfers.back().address = text.substr(9);
        } else if (!transfers.empty() && text.rfind("Data: ", 0) == 0 && transfers.back().data.empty()) {
            transfers.back().data = text.substr(6);
        }
    }
    return transfers;
}

TEST(Waveforms, the_eeprom_words_that_the_library_wrote_and_read_decode_with_sigrok) {
    TempFolder folder("vcd");
    const std::string vcd = folder.path() + "/eeprom.vcd";
    // The lone commas make one chain on one simulated controller, so the reads see what was
    // written. Write enable comes first because a 93C46 ignores writes without it.
    const KivoRun call = runProcess({"call", "--vcd", vcd, "i6472_EepWriteEnable", "1", ",", "i6472_EepWriteWord", "1",
                                     "5", "0x12", "0x34", ",", "i6472_EepWriteWord", "1", "63", "0xa5", "0xc3", ",",
                                     "i6472_EepReadWord", "1", "63", ",", "i6472_EepReadWord", "1", "5"});
    ASSERT_EQ(call.status, 0) << call.err;

    // The microwire decoder gets its lines by the signal names in the dump and feeds the
    // eeprom93xx decoder. Six address bits cover words 0 to 63.
    const KivoRun sigrok = runProgram(
        "sigrok-cli", {"-I", "vcd", "-i", vcd, "-P",
                       "microwire:cs=eeprom_cs:sk=eeprom_sk:si=eeprom_di:so=eeprom_do,eeprom93xx:addresssize=6",
                       "-A", "eeprom93xx"});
    ASSERT_EQ(sigrok.status, 0) << "sigrok-cli (scripts/setup installs it): " << sigrok.err;
    const std::vector<Transfer> expected = {
        {"Write word", "0x0005", "0x1234"},
        {"Write word", "0x003f", "0xa5c3"},
        {"Read word", "0x003f", "0xa5c3"},
        {"Read word", "0x0005", "0x1234"},
    };
    EXPECT_EQ(wordTransfers(sigrok.out), expected) << sigrok.out;
    // Write enable carries no word, so wordTransfers leaves it out and it is looked for
    // separately.
    EXPECT_NE(sigrok.out.find("Write enable"), std::string::npos) << sigrok.out;
}

TEST(Waveforms, a_file_that_cannot_be_written_is_refused_before_any_call) {
    const KivoRun run = runInProcess({"call", "--vcd", "/nonexistent-folder/x.vcd", "i6472_EepWriteEnable", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("x.vcd"), std::string::npos) << run.err;
    // Empty output shows that the path was refused before the first function could report
    // anything.
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace kivo::test
