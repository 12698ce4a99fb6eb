/*
 * Turns a flat list of words into checked steps in two passes. The first gathers words into a step
 * and closes it at each lone "," and at the end, resolving function names and step numbers on the
 * way. The second checks each function's arguments against its descriptor. A mistake in either
 * pass leaves as a CallError, so the caller gets the whole chain or nothing.
 */
#include "call_plan.h"

#include <algorithm>
#include <cctype>

namespace kivo::tool {

namespace {

// Refuses text that is not used up entirely: base 10 stops "0x10" after one of its four
// characters. A failed conversion sets used to 0 and ends in the same message. The minus sign
// needs its own test because stoul accepts it and wraps the value round.
unsigned long stepNumber(const std::string &step, const std::vector<std::string> &values, unsigned long most) {
    if (values.size() != 1) throw CallError(step + " takes one number, " + std::to_string(values.size()) + " given");
    const std::string &text = values.front();
    unsigned long value = 0;
    size_t used = 0;
    try {
        value = std::stoul(text, &used, 10);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != text.size() || text.empty() || text[0] == '-' || value > most)
        throw CallError(step + ": '" + text + "' is not a whole number from 0 to " + std::to_string(most));
    return value;
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, hence the unsigned char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Names match by exact case; one that differs only in case is suggested, not accepted. The
// reference must be to the lasting table entry, because plan keeps its address.
const Descriptor &lookUp(const std::string &name) {
    if (const Descriptor *d = findFunction(name)) return *d;
    std::string message = "no function named '" + name + "'";
    for (const Descriptor &d : callTable())
        if (lower(d.name) == lower(name)) message += " (did you mean " + d.name + "?)";
    throw CallError(message + "; kivo call --list shows them all");
}

}  // namespace

std::vector<Planned> plan(const std::vector<std::string> &words) {
    std::vector<Planned> calls;
    if (words.empty()) throw CallError("name a function to call; kivo call --list shows them all");
    Planned current{nullptr, {}};
    bool started = false;
    std::vector<std::string> stepValues;
    std::string stepName;
    const auto close = [&] {
        // Catches a leading "," and two in a row.
        if (!started) throw CallError("a ',' must follow a function and its arguments");
        if (current.kind != Planned::Kind::Call) {
            current.count = stepNumber(stepName, stepValues, current.kind == Planned::Kind::Advance
                                                                 ? 86400000ul  // a day of virtual time
                                                                 : 10000000ul);
            // calls holds only the earlier steps here, so "advance 5 , repeat 2" is refused.
            // runCall relies on this when it walks back to the function.
            if (current.kind == Planned::Kind::Repeat &&
                std::none_of(calls.begin(), calls.end(), [](const Planned &p) { return p.function != nullptr; }))
                throw CallError("repeat must follow a function");
        }
        calls.push_back(current);
        current = Planned{nullptr, {}};
        stepValues.clear();
        started = false;
    };
    for (const std::string &word : words) {
        if (word == ",") {
            close();
        } else if (!started) {
            // Only the first word of a step chooses its kind; "advance" or "repeat" further on is
            // an ordinary value.
            started = true;
            stepName = word;
            if (word == "advance") {
                current.kind = Planned::Kind::Advance;
            } else if (word == "repeat") {
                current.kind = Planned::Kind::Repeat;
            } else {
                current.function = &lookUp(word);
            }
        } else if (current.kind != Planned::Kind::Call) {
            stepValues.push_back(word);
        } else {
            current.values.push_back(word);
        }
    }
    if (!started) throw CallError("a ',' must be followed by a function");
    // The last step has no "," after it to close it.
    close();
    // Argument counts are checked before anything runs.
    for (const Planned &p : calls) {
        if (p.function == nullptr) continue;
        // The count covers command-line values, not C parameters: pointers the function writes
        // through take none.
        if (p.values.size() != p.function->values)
            throw CallError(p.function->name + " takes " + std::to_string(p.function->values) + " argument" +
                            (p.function->values == 1 ? "" : "s") + ", " + std::to_string(p.values.size()) +
                            " given: " + p.function->signature);
        try {
            p.function->check(p.values);
        } catch (const CallError &e) {
            throw CallError(p.function->name + ": " + e.what() + "; " + p.function->signature);
        }
    }
    return calls;
}

}  // namespace kivo::tool
