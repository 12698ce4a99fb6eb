/*
 * Collects a run's sections, steps and notes in a JSON document and, in text mode, also prints
 * them as they arrive. In JSON mode nothing is written until finish(). section() has to come
 * first, since step() and note() add to the last section.
 */
#include "output.h"

#include <ostream>

#include "commands.h"

namespace kivo::tool {

namespace {
const char *const kCheck = "\u2713";
const char *const kCross = "\u2717";
}  // namespace

void Report::section(const std::string &title) {
    doc_["sections"].push_back({{"title", title}, {"steps", nlohmann::json::array()}});
    if (!json_) out_ << "\n" << title << "\n";
}

bool Report::step(bool ok, const std::string &asked, const std::string &returned, const std::string &hardware) {
    (ok ? passed_ : failed_)++;
    doc_["sections"].back()["steps"].push_back(
        {{"ok", ok}, {"asked", asked}, {"returned", returned}, {"hardware", hardware}});
    if (!json_) {
        out_ << "  " << (ok ? kCheck : kCross) << " " << asked << "\n";
        if (!returned.empty()) out_ << "      library:  " << returned << "\n";
        if (!hardware.empty()) out_ << "      hardware: " << hardware << "\n";
    }
    return ok;
}

void Report::note(const std::string &text) {
    // The "notes" array comes into being with the first note, so sections without one lack the
    // key.
    doc_["sections"].back()["notes"].push_back(text);
    if (!json_) out_ << "    " << text << "\n";
}

int Report::finish() {
    // One failed step decides the status; a run without steps counts as passed.
    const int status = failed_ == 0 ? kExitOk : kExitFailed;
    if (json_) {
        doc_["passed"] = passed_;
        doc_["failed"] = failed_;
        out_ << doc_.dump(2) << "\n";
        return status;
    }
    out_ << "\n" << passed_ << " steps checked, " << failed_ << " disagree";
    out_ << ": " << (failed_ == 0 ? "every step checked" : "some steps disagree") << "\n";
    return status;
}

}  // namespace kivo::tool
