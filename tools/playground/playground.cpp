// The simulated controller in a web page: one simulator with the library on
// its platform table, and the calls the page makes into it. The page's panel
// gets the same documents as from the HTTP interface of `kivo serve` (the
// signal list, a change's answer, the stream's updates), and its call box and
// window.kivo call the exported functions through the table of `kivo call`.
// Every answer is JSON text, valid until the next call.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KivoSDK.h"
#include "call_plan.h"
#include "call_table.h"
#include "call_units.h"
#include "change_parser.h"
#include "kivosim.h"
#include "panel_feed.h"
#include "panel_json.h"
#include "signal_access.h"

using nlohmann::json;

// The example programs written for the controller, compiled in with their
// main renamed.
extern "C" int kivo_example_controller_motion(void);
extern "C" int kivo_example_controller_analog(void);

namespace {

// The page's one simulator: every use runs on the page's one thread.
class PageSimulator final : public kivo::panel::ServedSimulator {
public:
    explicit PageSimulator(KivoSim *sim) : sim_(sim) {}
    void withSim(const std::function<void(KivoSim *sim)> &use) override { use(sim_); }

private:
    KivoSim *sim_;
};

// Requests between two yields of an example program to the page.
constexpr unsigned kRequestsPerYield = 2000;

struct Playground {
    KivoSim *sim = nullptr;
    KivoPlatform simulated{};  // the simulator's own table
    std::unique_ptr<PageSimulator> page;
    std::unique_ptr<kivo::panel::PanelFeed> feed;
    kivo::panel::StreamView view;
    unsigned requestsSinceYield = 0;
    bool running = false;  // an example program runs and may yield
};

Playground playground;
std::string answer;

const char *give(const json &document) {
    answer = document.dump();
    return answer.c_str();
}

const char *refusal(const std::string &why) { return give({{"error", why}}); }

// The library's requests reach the simulator; while an example program runs,
// the page gets its turn every few thousand requests and at every sleep.
int pagedIoControl(void *context, uint32_t code, void *in, uint32_t inSize, void *out, uint32_t outSize,
                   uint32_t *returned) {
    const int accepted = playground.simulated.ioControl(context, code, in, inSize, out, outSize, returned);
    if (playground.running && ++playground.requestsSinceYield >= kRequestsPerYield) {
        playground.requestsSinceYield = 0;
        emscripten_sleep(0);
    }
    return accepted;
}

void pagedSleep(void *context, uint32_t milliseconds) {
    playground.simulated.sleep(context, milliseconds);
    if (playground.running) {
        playground.requestsSinceYield = 0;
        emscripten_sleep(0);
    }
}

void startWith(const char *module) {
    playground.feed.reset();
    playground.page.reset();
    KivoSetPlatform(nullptr);
    if (playground.sim != nullptr) kivosim_destroy(playground.sim);
    playground.sim = kivosim_create();
    kivosim_insert_module(playground.sim, module, 0);
    kivosim_get_platform(playground.sim, &playground.simulated);
    KivoPlatform platform = playground.simulated;
    platform.ioControl = pagedIoControl;
    platform.sleep = pagedSleep;
    KivoSetPlatform(&platform);
    playground.page = std::make_unique<PageSimulator>(playground.sim);
    kivo::panel::FeedOptions options;
    options.sampler = false;
    playground.feed = std::make_unique<kivo::panel::PanelFeed>(*playground.page, options);
    playground.view = kivo::panel::StreamView{};
}

// One function called with its command-line values: its result, outputs and
// their units, as `kivo call --json` reports them, and the lines it shows.
json callOne(const kivo::tool::Planned &p, bool hex, std::ostream &text) {
    using namespace kivo::tool;
    const CallOutcome outcome = p.function->invoke(p.values);
    json entry = {{"function", p.function->name}};
    entry["result"] = outcome.hasResult ? outcome.result : json(nullptr);
    json outputs = json::object(), units = json::object();
    const auto shown = [&](const std::string &name, const json &v) {
        const Presentation how = presentationOf(p.function->name, name, p.values);
        if (!how.unit.empty()) units[name] = how.unit;
        return present(v, how, hex);
    };
    text << p.function->name << "(";
    for (size_t i = 0; i < p.values.size(); ++i) text << (i ? ", " : "") << p.values[i];
    text << ")" << (outcome.hasResult ? " = " + shown("result", outcome.result) : std::string(" done")) << "\n";
    for (const auto &[name, v] : outcome.outputs) {
        outputs[name] = v;
        text << "  " << name << " = " << shown(name, v) << "\n";
    }
    entry["outputs"] = outputs;
    if (!units.empty()) entry["units"] = units;
    return entry;
}

std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // "Init_6253A 1, Get_AD_FValue 0": a comma ending a word separates too.
        const bool separates = word.size() > 1 && word.back() == ',';
        if (separates) word.pop_back();
        words.push_back(word);
        if (separates) words.push_back(",");
    }
    return words;
}

}  // namespace

extern "C" {

// Puts a fresh controller with `module` in the slot ("6253a", "6546", ...);
// "" when it is there, otherwise the reason.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_start(const char *module) {
    startWith("empty");
    if (kivosim_insert_module(playground.sim, module, 0) != 1) return refusal(kivosim_last_error(playground.sim));
    startWith(module);
    return give(json::object());
}

// GET /api/signals.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_signals(void) {
    return give(kivo::panel::signalsDocument(playground.feed->table(), *playground.feed->sampleNow(), false));
}

// POST /api/signals: {"values": ...} when every change was taken, otherwise
// {"error": ...} and nothing changed.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_post(const char *body) {
    std::vector<kivo::panel::Change> changes;
    std::string why;
    if (!kivo::panel::changesFromBody(body, playground.sim, changes, why)) return refusal(why + "; nothing was changed");
    why = kivo::panel::applyChanges(playground.sim, changes);
    if (!why.empty()) return refusal(why);
    return give({{"values", kivo::panel::changedValues(playground.feed->table(), *playground.feed->sampleNow(), changes)}});
}

// The stream's next update, or null when nothing changed.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_update(void) {
    bool more = false;
    return give(kivo::panel::updateDocument(*playground.feed, *playground.feed->sampleNow(), playground.view, more));
}

// A signal's value: {"value": V} or {"error": ...}.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_get(const char *name) {
    double value = 0;
    if (!kivosim_signal_get(playground.sim, name, &value)) return refusal(kivosim_last_error(playground.sim));
    return give({{"value", value}});
}

// One exported function by name with its arguments as the command line
// writes them (a JSON array of texts): {"result", "outputs", "units", "text"}.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_call(const char *name, const char *arguments) {
    using namespace kivo::tool;
    try {
        std::vector<std::string> words{name};
        for (const json &a : json::parse(arguments)) words.push_back(a.is_string() ? a.get<std::string>() : a.dump());
        const std::vector<Planned> steps = plan(words);
        if (steps.size() != 1 || steps.front().function == nullptr) return refusal("one function at a time");
        std::ostringstream text;
        json entry = callOne(steps.front(), typedHex(steps.front().values), text);
        entry["text"] = text.str();
        return give(entry);
    } catch (const std::exception &e) {
        return refusal(e.what());
    }
}

// A line as `kivo call` takes it ("Init_6253A 1 , Get_AD_FValue 0"):
// {"calls": [...], "text": what the tool prints}.
EMSCRIPTEN_KEEPALIVE const char *kivo_pg_call_line(const char *line) {
    using namespace kivo::tool;
    try {
        const std::vector<Planned> steps = plan(wordsOf(line));
        std::vector<std::string> typed;
        for (const Planned &p : steps) typed.insert(typed.end(), p.values.begin(), p.values.end());
        const bool hex = typedHex(typed);
        std::ostringstream text;
        json calls = json::array();
        const Planned *last = nullptr;
        for (const Planned &p : steps) {
            if (p.kind == Planned::Kind::Advance) {
                kivosim_advance_us(playground.sim, 1000ull * p.count);
                text << "advance " << p.count << " ms\n";
            } else if (p.kind == Planned::Kind::Repeat) {
                std::ostringstream quiet;
                json entry;
                for (unsigned long n = 0; n < p.count; ++n) entry = callOne(*last, hex, quiet);
                text << "repeat " << p.count << ": " << last->function->name << " ran " << p.count << " more time"
                     << (p.count == 1 ? "" : "s") << "\n";
                calls.push_back({{"repeat", p.count}, {"last", entry}});
            } else {
                calls.push_back(callOne(p, hex, text));
                last = &p;
            }
        }
        return give({{"calls", calls}, {"text", text.str()}});
    } catch (const std::exception &e) {
        return refusal(e.what());
    }
}

// Runs one of the example programs written for the controller on the page's
// simulator, giving the page its turn while it runs; its exit status.
EMSCRIPTEN_KEEPALIVE int kivo_pg_run(const char *example) {
    const std::string name = example;
    int (*program)(void) = name == "controller_motion"   ? kivo_example_controller_motion
                           : name == "controller_analog" ? kivo_example_controller_analog
                                                         : nullptr;
    if (program == nullptr) return -1;
    playground.running = true;
    playground.requestsSinceYield = 0;
    const int status = program();
    std::fflush(stdout);
    playground.running = false;
    return status;
}

}  // extern "C"

int main() {
    startWith("empty");
    return 0;
}
