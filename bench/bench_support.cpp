/*
 * Answers the library's requests from a fixed byte table, or wires up the simulated controller, so
 * benchmarks run without hardware. The callbacks reach their FixedPorts through the table's
 * context pointer, sharing its counters. Installing registers a table that lives inside the
 * object, and the destructor unregisters it.
 */
#include "bench_support.h"

#include <cstdlib>

namespace kivo::bench {
namespace {

FixedPorts &self(void *context) { return *static_cast<FixedPorts *>(context); }

int fixedIoControl(void *context, uint32_t code, void *in, uint32_t inSize, void *out,
                   uint32_t outSize, uint32_t *returned) {
    FixedPorts &ports = self(context);
    // Refused calls return 0 before the request count moves, so per-request costs cover accepted
    // records only.
    if (code != KIVO_IOCTL_CODE || returned != nullptr) return 0;
    if (in == nullptr || out == nullptr || inSize != sizeof(PlatformRequest) ||
        outSize != sizeof(PlatformReply)) {
        return 0;
    }
    const auto &request = *static_cast<const PlatformRequest *>(in);
    auto &reply = *static_cast<PlatformReply *>(out);
    ++ports.requests;
    if (request.command == KIVO_CMD_IO_READ_BYTE) {
        // Unsigned subtraction wraps for addresses below the base, so one comparison rejects both
        // sides: 0xBCA00002 gives offset 2, 0xBC9FFFFF gives 0xFFFFFFFF and reads as 0xFF.
        const uint32_t offset = request.longValue - kSlotBase;
        reply.byteResult = offset < kSlotWindow ? ports.ports[offset] : 0xFFu;
    }
    return 1;
}

void countFollowUp(void *, uint32_t) {}

void countSleep(void *context, uint32_t milliseconds) { self(context).sleptMs += milliseconds; }

uint32_t sleptTicks(void *context) { return self(context).sleptMs; }

void dropDebugLine(void *context, const char16_t *line) {
    self(context).debugLines += line[0] != 0;
}

int closeAtOnce(void *, const char16_t *, const char16_t *, uint32_t) { return 1; }

}  // namespace

bool shortRun() {
    // Read once per process, so workload sizes cannot change midway; even an empty value counts as
    // set.
    static const bool brief = std::getenv("KIVO_BENCH_SHORT") != nullptr;
    return brief;
}

KivoPlatform FixedPorts::platform(bool debugSink) {
    KivoPlatform table{};
    table.context = this;
    table.ioControl = fixedIoControl;
    table.afterRequest = countFollowUp;
    table.sleep = countSleep;
    table.tickCount = sleptTicks;
    table.debugPrint = debugSink ? dropDebugLine : nullptr;
    table.messageBox = closeAtOnce;
    return table;
}

Simulated::Simulated(SimulatedAs as) {
    sim.trace().setEnabled(as.trace);
    sim.trace().setCapacity(as.traceCapacity);
    table = sim.platform();
    if (!as.debugOutput) table.debugPrint = nullptr;
}

Simulated::~Simulated() {
    // An object that was never installed must leave another's platform in place.
    if (installed_) KivoSetPlatform(nullptr);
}

void Simulated::install() {
    KivoSetPlatform(&table);
    installed_ = true;
}

FixedPorts::~FixedPorts() {
    if (installed_) KivoSetPlatform(nullptr);
}

void FixedPorts::install(bool debugSink) {
    table_ = platform(debugSink);
    KivoSetPlatform(&table_);
    installed_ = true;
}

}  // namespace kivo::bench
