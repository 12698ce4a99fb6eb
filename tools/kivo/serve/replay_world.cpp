#include "replay_world.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

#include "call_table.h"
#include "kivo_protocol.h"
#include "platform_call.h"
#include "protocol.h"
#include "serve_commands.h"

namespace kivo::serve {
namespace {

bool writeWhole(const std::string &path, const std::string &bytes, std::string &error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (out) return true;
    error = "cannot write the copy " + path;
    return false;
}

Message typeOf(const std::vector<uint8_t> &body) {
    return body.empty() ? Message::Refused : static_cast<Message>(body[0]);
}

}  // namespace

ReplayWorld::~ReplayWorld() {
    controller_.reset();  // lets go of the state file's copy first
    if (folder_.empty()) return;
    if (DIR *dir = ::opendir(folder_.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") ::unlink((folder_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(folder_.c_str());
}

bool ReplayWorld::start(const RecordedWorld &world, std::string &error) {
    folder_ = tool::runFolder(error);
    if (folder_.empty()) return false;
    ServeOptions options;
    options.module = world.module;
    options.replay = true;
    if (!world.scenarioText.empty()) {
        options.scenario = folder_ + "/scenario.toml";
        if (!writeWhole(options.scenario, world.scenarioText, error)) return false;
    }
    if (world.hasStateFile) {
        options.stateFile = folder_ + "/board.state";
        if (world.stateFileExisted && !writeWhole(options.stateFile, world.stateFile, error)) return false;
    }
    controller_ = std::make_unique<ServedController>();
    if (!controller_->start(options, error)) {
        error = "the recorded world does not start: " + error;
        return false;
    }
    return true;
}

void playRecord(KivoSim *sim, const Record &record, bool realClock) {
    switch (record.kind) {
    case Record::Kind::Signal: kivosim_signal_set(sim, record.name.c_str(), record.value); return;
    case Record::Kind::Clock: {
        const uint64_t now = kivosim_now_us(sim);
        if (record.timeUs > now) kivosim_advance_us(sim, record.timeUs - now);
        return;
    }
    case Record::Kind::Request:
    case Record::Kind::Call: {
        const Message type = typeOf(record.body);
        if (!isPlatformCall(type) || (realClock && type == Message::Sleep)) return;
        Reader reader(record.body);
        reader.type();
        Writer reply(type);
        try {
            servePlatformCall(sim, type, reader, reply);
        } catch (const ProtocolError &) {
            // The server dropped such a call's client; it changed nothing.
        }
        return;
    }
    case Record::Kind::End: return;
    }
}

std::string describeCall(const std::vector<uint8_t> &body) {
    char text[160];
    try {
        Reader r(body);
        switch (r.type()) {
        case Message::IoControl: {
            const uint32_t code = r.u32();
            r.u8();
            const uint32_t inSize = r.u32();
            const uint32_t outSize = r.u32();
            const uint32_t cell = r.u32();
            const std::vector<uint8_t> in = r.bytes();
            if (in.size() == sizeof(PlatformRequest) && cell == 0) {
                PlatformRequest q;
                std::memcpy(&q, in.data(), sizeof q);
                std::snprintf(text, sizeof text, "request record: command %u, slot %u, byte 0x%02x, word 0x%04x, long 0x%08x",
                              unsigned(q.command), unsigned(q.slot), unsigned(q.byteValue), unsigned(q.wordValue),
                              unsigned(q.longValue));
                return text;
            }
            std::snprintf(text, sizeof text, "platform request 0x%08x (in %u bytes, out %u bytes, cell %u)",
                          unsigned(code), unsigned(inSize), unsigned(outSize), unsigned(cell));
            return text;
        }
        case Message::AfterRequest: return "follow-up call, argument " + std::to_string(r.u32());
        case Message::Sleep: return "sleep " + std::to_string(r.u32()) + " ms";
        case Message::TickCount: return "tick count read";
        case Message::DebugPrint: {
            const std::u16string line = r.text16();
            std::string text = tool::detail::utf16ToUtf8(line.c_str(), line.size() + 1);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            return "debug line \"" + text + "\"";
        }
        case Message::RegOpenKey: return "registry: open a key";
        case Message::RegQueryValue: return "registry: read a value";
        case Message::RegCloseKey: return "registry: close a key";
        case Message::MessageBox: return "message box";
        default: return "a message of type " + std::to_string(body.empty() ? 0 : body[0]);
        }
    } catch (const ProtocolError &) {
        return "a message that ends too early";
    }
}

std::vector<tool::DecodedLine> decodedCall(KivoSim *sim, const std::vector<uint8_t> &body, bool realClock,
                                           tool::TraceDecoder *decoder) {
    kivosim_trace_clear(sim);
    Record call;
    call.kind = Record::Kind::Request;
    call.body = body;
    playRecord(sim, call, realClock);
    std::unique_ptr<tool::TraceDecoder> own;
    if (decoder == nullptr) {
        own = std::make_unique<tool::TraceDecoder>(kivosim_module_name(sim));
        decoder = own.get();
    }
    for (const KivoSimEvent &e : tool::drainTrace(sim)) decoder->feed(e);
    if (own) own->finish();
    return decoder->takeLines();
}

bool worldBefore(RecordingReader &reader, uint64_t number, ReplayWorld &world, std::string &error) {
    if (!world.start(reader.world(), error)) return false;
    const bool real = reader.world().clock == ClockMode::Real;
    reader.rewind();
    Record record;
    return world.controller().withSim([&](KivoSim *sim) {
        kivosim_trace_enable(sim, 0);
        while (reader.next(record, error)) {
            if (record.kind == Record::Kind::Request && record.index >= number) break;
            playRecord(sim, record, real);
        }
        kivosim_trace_enable(sim, 1);
        return error.empty();
    });
}

}  // namespace kivo::serve
