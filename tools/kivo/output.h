// The tour's report: sections of steps, each with what the application asked,
// what the library returned and what the simulated hardware did, checked or not.
#pragma once

#include <iosfwd>
#include <string>

#include <nlohmann/json.hpp>

namespace kivo::tool {

class Report {
public:
    Report(std::ostream &out, bool json) : out_(out), json_(json) {}

    void section(const std::string &title);
    // One step; returns ok so callers can chain on it.
    bool step(bool ok, const std::string &asked, const std::string &returned, const std::string &hardware);
    void note(const std::string &text);
    // Final line (or the JSON document); the exit status.
    int finish();

    int passed() const { return passed_; }
    int failed() const { return failed_; }

private:
    std::ostream &out_;
    bool json_;
    int passed_ = 0, failed_ = 0;
    nlohmann::json doc_ = {{"sections", nlohmann::json::array()}};
};

}  // namespace kivo::tool
