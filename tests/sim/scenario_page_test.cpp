// docs/scenarios.md (and the manual page kivo-scenario(5) made from it) names
// exactly the keys the scenario reader knows, and every example on it loads.
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivosim.h"
#include "scenario.h"
#include "temp_folder.h"

namespace {

std::string scenariosPage() {
    std::ifstream file(std::string(KIVO_SOURCE_DIR) + "/docs/scenarios.md");
    EXPECT_TRUE(file) << "docs/scenarios.md is missing";
    std::stringstream page;
    page << file.rdbuf();
    return page.str();
}

// "TABLE.KEY" ("KEY" at the top level) of every key the page describes: a
// list item "- `KEY` (TYPE, UNIT): ...", in the table that the first
// backquoted name of the heading above it names ("[[change]]" is change;
// none: the top level).
std::set<std::string> documentedKeys(const std::string &page) {
    const std::regex heading("^#+ [^`]*(`([^`]*)`)?.*$");
    const std::regex row("^- `([a-z_]+)` \\(.*$");
    std::set<std::string> keys;
    std::string table;
    std::istringstream lines(page);
    bool code = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("```", 0) == 0) code = !code;
        std::smatch m;
        if (code) continue;
        if (std::regex_match(line, m, heading)) {
            table = std::regex_replace(m[2].str(), std::regex("^\\[\\[|\\]\\]$"), "");
        } else if (std::regex_match(line, m, row)) {
            keys.insert(table.empty() ? m[1].str() : table + "." + m[1].str());
        }
    }
    return keys;
}

std::vector<std::string> tomlExamples(const std::string &page) {
    std::vector<std::string> examples;
    std::istringstream lines(page);
    std::string example;
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inside && line == "```toml") {
            inside = true;
            example.clear();
        } else if (inside && line == "```") {
            inside = false;
            examples.push_back(example);
        } else if (inside) {
            example += line + "\n";
        }
    }
    return examples;
}

TEST(ScenarioPage, names_every_key_of_the_reader_and_no_other) {
    std::set<std::string> known;
    for (const kivo::sim::ScenarioKey &key : kivo::sim::kScenarioKeys)
        known.insert(key.table.empty() ? std::string(key.name) : std::string(key.table) + "." + std::string(key.name));
    EXPECT_EQ(documentedKeys(scenariosPage()), known)
        << "docs/scenarios.md: an item '- `KEY` (TYPE, UNIT): ...' for every key of kScenarioKeys (sim/scenario.h), "
           "under a heading that names its table in backquotes";
}

TEST(ScenarioPage, every_example_on_it_is_a_file_the_reader_takes) {
    const std::vector<std::string> examples = tomlExamples(scenariosPage());
    ASSERT_GE(examples.size(), 3u);
    kivo::test::TempFolder folder{"scenario-page"};
    const std::string path = folder.path() + "/example.toml";
    for (const std::string &example : examples) {
        SCOPED_TRACE(example);
        std::ofstream(path) << example;
        KivoSim *sim = kivosim_create();
        EXPECT_EQ(kivosim_load_scenario(sim, path.c_str()), 1) << kivosim_last_error(sim);
        kivosim_destroy(sim);
    }
}

}  // namespace
