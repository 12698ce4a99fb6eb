// A recording of a served controller's run: the world it started from, then
// in the order the controller served them, the program's platform requests
// and every change that reached the world from outside the program.
//
// The file: the magic "KIVOREC\n", a u32 format version, the library's and the
// simulator's versions (texts), then chunks. A chunk is a u32 length of its
// zstd-compressed bytes, the u32 length of those bytes uncompressed, the u32
// CRC-32 of the chunk (its other header fields and its compressed bytes), the u64 number of program requests up to its
// end and the u32 digest of every request up to its end (a CRC-32 chain over
// their bytes), then the compressed bytes: whole records, never a part of
// one. The first chunk holds the world alone, the last of a run that ended
// the end record alone. A run that is killed leaves its
// last chunks whole: a reader takes every whole chunk and says where the
// recording was cut off. Integers are little-endian; texts and byte strings
// a u32 length and the bytes, as the socket's messages are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "protocol.h"
#include "served_controller.h"

namespace kivo::serve {

inline constexpr uint32_t kRecordingFormat = 1;

// The world a run started from. No path is kept: the scenario and the state
// file are kept as their contents.
struct RecordedWorld {
    std::string libraryVersion;
    std::string simulatorVersion;
    std::string module;        // --module as given; "" for the scenario's or the default
    std::string scenarioText;  // the scenario file's text; "" without one
    bool hasStateFile = false;
    bool stateFileExisted = false;  // a state file named, but not there yet
    std::string stateFile;          // its contents at the start
    ClockMode clock = ClockMode::Virtual;
    double speed = 1.0;
};

struct Record {
    enum class Kind : uint8_t {
        Request = 1,  // a platform call of the program: body
        Signal = 2,   // a signal set from outside: index, name, value
        Call = 3,     // a platform call of another client: index, body
        Clock = 4,    // the real clock had brought virtual time to timeUs
        End = 5,      // the run ended after `index` program requests
    };
    Kind kind = Kind::Request;
    uint64_t index = 0;  // program requests served before it
    uint64_t timeUs = 0;
    std::string name;
    double value = 0;
    std::vector<uint8_t> body;  // a platform call's message body, as comparableCall gives it
};

// The versions of this build, as a recording names them.
std::string simulatorVersion();

// A platform call's message body with what the caller's buffers held before
// the call left out (the bytes the call only writes are zeroed): what the
// program asked, the same in every run that asks the same.
std::vector<uint8_t> comparableCall(const uint8_t *body, size_t size);

class RecordingWriter {
public:
    RecordingWriter() = default;
    ~RecordingWriter();
    RecordingWriter(const RecordingWriter &) = delete;
    RecordingWriter &operator=(const RecordingWriter &) = delete;

    // Creates the file (replacing one there) and writes the world.
    bool open(const std::string &path, const RecordedWorld &world, std::string &error);
    void add(const Record &record);
    // Writes what is held and the end record; false when a write failed.
    bool close(std::string &error);
    uint64_t requests() const { return requests_; }

private:
    void flush();

    std::FILE *file_ = nullptr;
    std::vector<uint8_t> pending_;  // whole records not yet in a chunk
    Writer record_;                 // the record being added
    uint64_t requests_ = 0;
    uint32_t chain_ = 0;
    bool failed_ = false;
    std::string failure_;
};

class RecordingReader {
public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // Reads the header and the world, and checks every chunk's length and
    // checksum. false with the reason: not a recording, another version, damaged.
    bool open(const std::string &path, std::string &error);
    const RecordedWorld &world() const { return world_; }
    // The requests the whole chunks hold; the recording was cut off (a run
    // killed) when it has no end record.
    uint64_t requests() const { return requests_; }
    bool cutOff() const { return cutOff_; }
    // Why it was cut off, for a person ("it ends inside its chunk 7 ...").
    const std::string &cutOffNote() const { return cutOffNote_; }
    // The next record; false at the end (error empty) or with the reason.
    bool next(Record &record, std::string &error);
    // Back to the first record after the world.
    void rewind();

private:
    bool loadChunk(std::string &error);

    std::vector<uint8_t> file_;
    struct Chunk {
        size_t offset;  // of its compressed bytes
        uint32_t size, rawSize;
        uint64_t requests;
        uint32_t chain;
    };
    std::vector<Chunk> chunks_;
    RecordedWorld world_;
    uint64_t requests_ = 0;
    bool cutOff_ = false;
    std::string cutOffNote_;
    size_t nextChunk_ = 1;
    std::vector<uint8_t> raw_;
    size_t at_ = 0;
    uint64_t seen_ = 0;
    uint32_t chain_ = 0;
};

}  // namespace kivo::serve
