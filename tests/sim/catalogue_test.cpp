// The catalogue: every module described once, consistently with its model.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "catalogue.h"
#include "kivo_board.h"
#include "sim_fixture.h"

namespace kivo::test {
namespace {

using kivo::sim::catalogue;

// Byte 0 of a model's window is its identification. Entries that cannot be built, or whose
// identification is negative for want of a fixed byte, are passed over.
TEST(Catalogue, every_model_shows_the_identification_byte_of_its_entry) {
    for (const kivo::sim::ModuleEntry *e : catalogue()) {
        if (e->make == nullptr || e->identification < 0) continue;
        auto model = e->make(0);
        EXPECT_EQ(model->read(0), e->identification) << e->name;
        // Compares pointers: the lookup must lead back to this very entry, not to one that merely
        // looks like it.
        EXPECT_EQ(kivo::sim::findEntry(model->name()), e) << e->name << " is found by its model's name";
    }
}

TEST(Catalogue, ports_are_listed_once_and_the_fields_of_a_port_do_not_overlap) {
    for (const kivo::sim::ModuleEntry *e : catalogue()) {
        // The key is offset and access together, so one offset may be listed once for each kind of
        // access.
        std::set<std::pair<uint32_t, kivo::sim::Access>> seen;
        for (const kivo::sim::Port &p : e->ports) {
            EXPECT_TRUE(seen.insert({p.offset, p.access}).second) << e->name << " +" << p.offset << " " << p.name;
            uint8_t taken = 0;
            for (const kivo::sim::BitField &f : p.fields) {
                EXPECT_NE(f.mask, 0) << e->name << " " << p.name << " " << f.name;
                // Masks 0x03 and 0x06 would fail here, as both claim bit 1: 0x03 & 0x06 is 0x02.
                EXPECT_EQ(taken & f.mask, 0) << e->name << " " << p.name << " " << f.name;
                taken |= f.mask;
            }
        }
    }
}

TEST(Catalogue, the_lines_of_a_module_fit_its_levels_and_the_name_is_found_in_any_case) {
    for (const kivo::sim::ModuleEntry *e : catalogue()) {
        // Adds up the widths of all lines, since together they have to fit into 64 bits of levels.
        unsigned bits = 0;
        for (const kivo::sim::Line &l : e->lines) bits += l.width;
        EXPECT_LE(bits, 64u) << e->name;
        std::string upper = e->name;
        // The cast to unsigned char comes first because toupper is undefined for negative values
        // other than EOF.
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(kivo::sim::findEntry(upper), e);
    }
    // An unknown name gives a null pointer, which callers have to check for.
    EXPECT_EQ(kivo::sim::findEntry("6999"), nullptr);
}

// The two names of a module, side by side in the tool, must be those of one module.
class CatalogueNames : public SimTest {};

TEST_F(CatalogueNames, the_library_name_of_an_entry_is_the_text_the_library_gives_its_model) {
    int named = 0;
    for (const kivo::sim::ModuleEntry *e : catalogue()) {
        if (e->identification < 0) {
            EXPECT_STREQ(e->libraryName, "") << e->name << ": its byte is chosen at insertion";
            continue;
        }
        // The library reads the module now in slot 1, so each model has to be inserted before its
        // name is asked for.
        sim.insertModule(e->make(0));
        char text[16] = {};
        GetNameOfModuleEx(1, text, sizeof text);
        EXPECT_STREQ(e->libraryName, text) << e->name;
        ++named;
    }
    // Shows that the loop did compare names and did not skip them all. A new module with a fixed
    // identification byte raises this number.
    EXPECT_EQ(named, 6);
}

}  // namespace
}  // namespace kivo::test
