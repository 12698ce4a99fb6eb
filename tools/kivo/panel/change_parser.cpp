/*
 * Turns a request body into a list of changes while the JSON library's token reader runs over it,
 * so no document tree is built. The reader remembers the latest key, and the value that follows is
 * checked against the simulator and appended to the caller's list. A handler that returns false
 * ends the parse, leaving its reason in the shared error string. The caller gets the whole list or
 * an empty one.
 */
#include "change_parser.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace kivo::panel {

using nlohmann::json;

namespace {

// Takes the tokens of one flat object; any other shape stops the reading.
class ChangeReader : public nlohmann::json_sax<json> {
public:
    ChangeReader(KivoSim *sim, std::vector<Change> &changes, std::string &error)
        : sim_(sim), changes_(changes), error_(error) {}

    bool null() override { return notANumber("null"); }
    bool boolean(bool value) override { return take(value ? 1.0 : 0.0); }
    bool number_integer(number_integer_t value) override { return take(double(value)); }
    bool number_unsigned(number_unsigned_t value) override { return take(double(value)); }
    bool number_float(number_float_t value, const string_t &) override { return take(value); }
    bool string(string_t &) override { return notANumber("a string"); }
    bool binary(binary_t &) override { return notANumber("binary data"); }
    bool start_object(std::size_t) override {
        // Only the outermost object gets this far, so the depth is either 0 or 1.
        if (depth_ == 0) return ++depth_, true;
        return notANumber("an object");
    }
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return notANumber("an array"); }
    bool end_array() override { return false; }  // never reached: every array is refused at its start
    bool key(string_t &name) override {
        key_ = std::move(name);
        return true;
    }
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &) override {
        error_ = "the body is not JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

private:
    // A value outside an object, or not a number inside one.
    bool notANumber(const char *what) {
        if (depth_ == 0)
            error_ = "the body must be a JSON object of signal names and values";
        else
            error_ = shownName(key_) + ": the value must be a number, not " + what;
        return false;
    }

    bool take(double value) {
        if (depth_ == 0) return notANumber("a number");
        // The simulator takes a C string, which ends at the first NUL: a key of "a", NUL, "b"
        // would otherwise be checked as "a".
        if (key_.size() > kMaxSignalName || key_.find('\0') != std::string::npos) {
            error_ = "no signal named " + shownName(key_);
            return false;
        }
        if (!seen_.insert(key_).second) {
            error_ = shownName(key_) + " is given twice";
            return false;
        }
        // Earlier changes of the same body are not applied yet, so each value is checked against
        // the simulator's present state.
        if (!kivosim_signal_check(sim_, key_.c_str(), value)) {
            error_ = kivosim_last_error(sim_);
            return false;
        }
        changes_.push_back({key_, value});
        return true;
    }

    KivoSim *sim_;
    std::vector<Change> &changes_;
    std::string &error_;
    int depth_ = 0;
    std::string key_;
    std::set<std::string> seen_;
};

}  // namespace

std::string shownName(std::string_view name) {
    const bool shortened = name.size() > kMaxSignalName;
    std::string part(name.substr(0, kMaxSignalName));
    // Bytes from 0x80 up fail this test whether char is signed (negative) or unsigned (above
    // 0x7f).
    const bool plain = !shortened && !part.empty() && std::all_of(part.begin(), part.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '"';
    });
    if (plain) return part;
    // Quoted with control characters escaped; a character cut in two shows as U+FFFD.
    std::string shown = json(part).dump(-1, ' ', false, json::error_handler_t::replace);
    // The closing quote moves behind the dots: 70 letters "a" show as a quote, 64 of them, three
    // dots and a quote.
    return shortened ? shown.substr(0, shown.size() - 1) + "...\"" : shown;
}

// An empty object succeeds with no changes.
bool changesFromBody(std::string_view body, KivoSim *sim, std::vector<Change> &changes, std::string &error) {
    changes.clear();
    error.clear();
    ChangeReader reader(sim, changes, error);
    if (json::sax_parse(body.begin(), body.end(), &reader)) return true;
    if (error.empty()) error = "the body is not JSON";
    // Drops the changes accepted before the refused one.
    changes.clear();
    return false;
}

}  // namespace kivo::panel
