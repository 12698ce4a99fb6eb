/*
 * Renders one catalogue entry in two forms, as indented text on a stream and as a JSON object.
 * Both forms walk the same channel, port and line lists of the entry and share the helpers for the
 * access word and the insert option. The entry is only read, and nothing here needs a session or
 * touches the simulator. Where a property is absent, the text says so in words or leaves the
 * section out, while the JSON keeps the key with null or an empty array.
 */
#include "module_info.h"

#include <iomanip>
#include <ostream>

#include "modules.h"
#include "trace_decode.h"

namespace kivo::tool {

namespace {

using kivo::sim::Access;
using kivo::sim::ModuleEntry;

const char *accessName(Access a) { return a == Access::Read ? "read" : "write"; }

// The plain module has no identification of its own, so its option also asks for --id; N is
// printed literally for the reader to replace.
std::string insertion(const ModuleEntry &e) {
    if (std::string(e.name) == "plain") return "--module plain --id N";
    return std::string("--module ") + e.name;
}

}  // namespace

void printEntry(const ModuleEntry &e, std::ostream &out) {
    out << "catalogue entry " << e.name << ": " << e.description << "\n";
    out << "  identification    "
        << (e.identification >= 0 ? hex8(static_cast<unsigned>(e.identification)) + " (" +
                                        std::to_string(e.identification) + ")"
                                  : std::string("none of its own"))
        << "\n";
    out << "  insert            " << insertion(e) << " (kivosim_insert_module(sim, \"" << e.name << "\", id))\n";
    if (!e.channels.empty()) out << "  channels\n";
    // setw holds for the next item only, so each padded column sets its own, whereas left stays in
    // force on the caller's stream afterwards.
    for (const kivo::sim::ChannelGroup &c : e.channels)
        out << "    " << std::left << std::setw(16) << c.kind << c.count << " channels, " << c.range
            << (c.unit[0] ? std::string(", in ") + c.unit : std::string()) << ", resolution " << c.resolution << "\n";
    if (!e.ports.empty()) out << "  ports\n";
    for (const kivo::sim::Port &p : e.ports) {
        out << "    +" << std::left << std::setw(3) << p.offset << std::setw(6) << accessName(p.access) << p.name;
        // The first field follows a colon and later ones a semicolon; a port without fields ends
        // after its name.
        for (size_t k = 0; k < p.fields.size(); ++k)
            out << (k == 0 ? ": " : "; ") << hex8(p.fields[k].mask) << " " << p.fields[k].name;
        out << "\n";
    }
    if (!e.lines.empty()) out << "  lines (kivo call --vcd)\n";
    // The width is mentioned only for lines of more than one bit.
    for (const kivo::sim::Line &l : e.lines)
        out << "    " << std::left << std::setw(18) << l.name << l.meaning
            << (l.width > 1 ? " (" + std::to_string(l.width) + " bits)" : std::string()) << "\n";
}

nlohmann::json entryJson(const ModuleEntry &e) {
    nlohmann::json j = {{"name", e.name}, {"description", e.description}, {"insert", insertion(e)}};
    j["display_name"] = displayName(e);
    // An empty library name becomes null, so a reader need not tell it from a real name.
    j["library_name"] = e.libraryName[0] != 0 ? nlohmann::json(e.libraryName) : nlohmann::json(nullptr);
    j["identification"] = e.identification >= 0 ? nlohmann::json(e.identification) : nlohmann::json(nullptr);
    // Set to an array before the loop, because a key that was never pushed to would be missing for
    // a module without channels. Ports and lines are treated the same way.
    j["channels"] = nlohmann::json::array();
    for (const kivo::sim::ChannelGroup &c : e.channels)
        j["channels"].push_back({{"kind", c.kind},
                                 {"count", c.count},
                                 {"range", c.range},
                                 {"unit", c.unit},
                                 {"resolution", c.resolution}});
    j["ports"] = nlohmann::json::array();
    for (const kivo::sim::Port &p : e.ports) {
        nlohmann::json fields = nlohmann::json::array();
        for (const kivo::sim::BitField &f : p.fields) fields.push_back({{"name", f.name}, {"mask", f.mask}});
        j["ports"].push_back({{"offset", p.offset}, {"access", accessName(p.access)}, {"name", p.name}, {"fields", fields}});
    }
    j["lines"] = nlohmann::json::array();
    for (const kivo::sim::Line &l : e.lines)
        j["lines"].push_back({{"name", l.name}, {"meaning", l.meaning}, {"width", l.width}});
    return j;
}

}  // namespace kivo::tool
