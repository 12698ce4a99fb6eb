// kivo serve --record and kivo run --record: writes a recording of the served
// run. The program is the first connection that makes a platform call (for
// kivo run, the launched program: it connects before anything else calls);
// every other client, the panel and kivo set are outside the program, and
// what they change is recorded at the point of the program's requests where
// it landed. Everything is recorded inside the turn that serves it, so the
// recording keeps the order in which the controller served it.
#pragma once

#include <cstdint>
#include <string>

#include "call_tap.h"
#include "recording.h"
#include "served_controller.h"

namespace kivo::serve {

class RunRecorder : public CallTap {
public:
    // Before the controller starts: keeps the world the options name (the
    // scenario's text, the state file's contents before anything changes it).
    bool prepare(const ServeOptions &options, std::string &error);
    // After it started: writes the world and listens for outside changes.
    bool open(const std::string &path, ServedController &controller, std::string &error);
    // After serving: stops listening and writes the end.
    bool close(ServedController &controller, std::string &error);

    Verdict platformCall(uint64_t connection, int fd, const uint8_t *body, size_t size, KivoSim *sim,
                         std::string &reason) override;
    void connectionEnded(uint64_t connection, KivoSim *sim) override;

    uint64_t requests() const { return writer_.requests(); }

private:
    static void signalSet(void *context, const char *name, double value);
    void clock(KivoSim *sim);

    RecordedWorld world_;
    RecordingWriter writer_;
    KivoSim *sim_ = nullptr;
    uint64_t program_ = 0;  // the program's connection; 0 before it calls
    uint64_t lastUs_ = 0;
    Record record_;  // reused
};

}  // namespace kivo::serve
