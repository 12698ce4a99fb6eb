/*
 * Packs a run into checksummed, compressed chunks and reads it back record by record. On the
 * writing side, open puts down the header and the world, add encodes records into a pending
 * buffer, flush turns that buffer into one chunk, and close appends the end record. The reading
 * side loads the file whole, checks the framing of its chunks in open, and uncompresses the
 * records chunk by chunk as next asks for them. Both sides keep a running request count and digest
 * from the start of the run; the writer stores them in the chunk headers and the reader compares
 * its own against them. Open has to succeed before records are added or read.
 */
#include "recording.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <zstd.h>

#include "commands.h"
#include "marshal.h"
#include "protocol.h"
#include "state_file.h"

namespace kivo::serve {
namespace {

// Spelled out by character so that no terminating zero is part of it: sizeof gives the 8 bytes
// that are written and compared.
constexpr char kMagic[8] = {'K', 'I', 'V', 'O', 'R', 'E', 'C', '\n'};
// 24 bytes: compressed size at 0, raw size at 4, checksum at 8, request count at 12, digest at 20.
// The writer's header, the reader's parsing and kChecksumField must agree on this layout.
constexpr size_t kChunkHeader = 4 + 4 + 4 + 8 + 4;
// Records held before they are compressed into a chunk: what a kill can lose.
constexpr size_t kChunkRaw = 256 * 1024;
constexpr uint32_t kEndRecord = 1 + 8;  // its kind and the number of requests

// The state file's CRC-32: over each chunk, and chained over the requests.
uint32_t chained(uint32_t chain, const std::vector<uint8_t> &body) { return sim::crc32(chain, body.data(), body.size()); }
// A chunk's checksum: over its header (but the checksum's own field) and its
// compressed bytes, so that no field of it changes unseen.
constexpr size_t kChecksumField = 8;
uint32_t checksum(const uint8_t *chunk, size_t size) {
    const uint32_t head = sim::crc32(chunk, kChecksumField);
    // The second CRC continues from the first and skips the 4 checksum bytes. For 100 compressed
    // bytes the chunk is 124 long: bytes 0 to 7 are covered, then the 112 bytes from 12 to 123.
    // The size passed in must therefore be at least 12.
    return sim::crc32(head, chunk + kChecksumField + 4, size - kChecksumField - 4);
}

// zstd at level 9: its longer matches take a polling loop's repeated
// requests down to a few bytes a thousand (level 3 leaves twenty times more).
constexpr int kLevel = 9;

// Uncompresses a chunk into exactly `raw` bytes; false when it does not.
bool uncompressed(const uint8_t *data, size_t size, std::vector<uint8_t> &raw) {
    // The caller sizes raw beforehand, and zstd writes no further than that size. A stream that
    // yields fewer bytes is refused as well, by the comparison below.
    const size_t got = ZSTD_decompress(raw.data(), raw.size(), data, size);
    return !ZSTD_isError(got) && got == raw.size();
}

}  // namespace

// RecordingReader::open compares this text for equality, so changing it makes earlier recordings
// unreadable to the new build.
std::string simulatorVersion() { return KIVO_SIMULATOR_VERSION; }

// Works on a copy and parses the body just to find where the output bytes lie. An empty body, or a
// message other than IoControl, comes back unchanged.
std::vector<uint8_t> comparableCall(const uint8_t *body, size_t size) {
    std::vector<uint8_t> copy(body, body + size);
    if (size == 0 || static_cast<Message>(body[0]) != Message::IoControl) return copy;
    try {
        Reader reader(body, size);
        reader.type();
        const uint32_t code = reader.u32();
        const uint8_t shape = reader.u8();
        const uint32_t inSize = reader.u32();
        const uint32_t outSize = reader.u32();
        const uint32_t cell = reader.u32();
        const std::vector<uint8_t> in = reader.bytes();
        const uint32_t outBytes = reader.u32();
        const CallLayout layout = layoutOf(code, shape, cell, inSize, outSize);
        // The output bytes follow the length just read: zero them when the call only writes them.
        const size_t outAt = 1 + 4 + 1 + 4 + 4 + 4 + 4 + in.size() + 4;
        // With 8 input bytes outAt is 1+4+1+4+4+4+4+8+4 = 34, so 16 output bytes are zeroed at 34
        // to 49, provided the body has at least 50. The length in front of them stays, so calls
        // with output buffers of different lengths still compare as different.
        if (layout.outComesBack && outAt + outBytes <= size) std::fill(copy.begin() + outAt, copy.begin() + outAt + outBytes, 0);
    } catch (const ProtocolError &) {
        // Garbage is compared as it came.
    }
    return copy;
}

// Closes the file without flushing pending_ or adding an end record, so a run that skipped close()
// reads back as cut off.
RecordingWriter::~RecordingWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

bool RecordingWriter::open(const std::string &path, const RecordedWorld &world, std::string &error) {
    // The mode replaces an existing file, and its e sets close-on-exec, so a program started by
    // exec does not inherit the handle.
    file_ = std::fopen(path.c_str(), "wbe");
    if (file_ == nullptr) {
        error = "cannot write the recording " + path + ": " + std::strerror(errno);
        return false;
    }
    Writer head;
    head.u32(kRecordingFormat).text(world.libraryVersion).text(world.simulatorVersion);
    std::fwrite(kMagic, 1, sizeof kMagic, file_);
    std::fwrite(head.fields().data(), 1, head.fields().size(), file_);
    Writer w;
    // The reader takes these fields back in this same order, with no tags between them; a change
    // here needs the same change there and a new kRecordingFormat.
    w.text(world.module)
        .text(world.scenarioText)
        .u8(world.hasStateFile)
        .u8(world.stateFileExisted)
        .text(world.stateFile)
        .u8(world.clock == ClockMode::Real)
        .f64(world.speed);
    pending_ = w.fields();
    // Flushing at once keeps the world alone in chunk 0, which the reader relies on when it
    // rewinds to chunk 1. The count and digest in its header are still 0.
    flush();
    if (failed_) {
        error = failure_;
        return false;
    }
    return true;
}

void RecordingWriter::add(const Record &r) {
    if (file_ == nullptr) return;
    Writer &out = record_;
    out.clear();
    out.u8(static_cast<uint8_t>(r.kind));
    switch (r.kind) {
    case Record::Kind::Request:
        out.bytes(r.body.data(), r.body.size());
        // Calls of other clients are stored too, but the count and the digest cover the program's
        // requests alone. A request carries no index, since its position gives it.
        ++requests_;
        chain_ = chained(chain_, r.body);
        break;
    case Record::Kind::Signal: out.u64(r.index).text(r.name).f64(r.value); break;
    case Record::Kind::Call: out.u64(r.index).bytes(r.body.data(), r.body.size()); break;
    case Record::Kind::Clock: out.u64(r.timeUs); break;
    case Record::Kind::End: out.u64(r.index); break;
    }
    pending_.insert(pending_.end(), out.fields().begin(), out.fields().end());
    // Tested after the whole record is in, so a record is never split and a chunk can exceed the
    // limit: 262143 bytes held plus a 100-byte record are flushed as 262243.
    if (pending_.size() >= kChunkRaw) flush();
}

void RecordingWriter::flush() {
    // A failure is final. A failed write may have left part of a chunk behind, and a chunk
    // appended after it would be read from the wrong place.
    if (file_ == nullptr || pending_.empty() || failed_) return;
    // The compress bound is zstd's worst case for this input, so the output has room. The header's
    // space is kept in front so that the chunk goes out in a single write.
    std::vector<uint8_t> chunk(kChunkHeader + ZSTD_compressBound(pending_.size()));
    const size_t size =
        ZSTD_compress(chunk.data() + kChunkHeader, chunk.size() - kChunkHeader, pending_.data(), pending_.size(), kLevel);
    if (ZSTD_isError(size)) {
        failed_ = true;
        failure_ = "the recording could not be compressed";
        return;
    }
    Writer header;
    header.u32(static_cast<uint32_t>(size))
        .u32(static_cast<uint32_t>(pending_.size()))
        .u32(0)  // the checksum, once the rest is in place
        .u64(requests_)
        .u32(chain_);
    std::memcpy(chunk.data(), header.fields().data(), kChunkHeader);
    const size_t whole = kChunkHeader + size;
    const uint32_t sum = checksum(chunk.data(), whole);
    for (int i = 0; i < 4; ++i) chunk[kChecksumField + size_t(i)] = static_cast<uint8_t>(sum >> (8 * i));
    // The fflush hands the chunk to the operating system, so killing the process afterwards does
    // not lose it.
    if (std::fwrite(chunk.data(), 1, whole, file_) != whole || std::fflush(file_) != 0) {
        failed_ = true;
        failure_ = std::string("the recording could not be written: ") + std::strerror(errno);
    }
    pending_.clear();
}

bool RecordingWriter::close(std::string &error) {
    if (file_ == nullptr) return true;
    // The end record in a chunk of its own, the last: a reader knows the run ended.
    flush();
    Record end;
    end.kind = Record::Kind::End;
    end.index = requests_;
    add(end);
    flush();
    // Closing can itself report a write error, so its result counts. Clearing file_ then keeps the
    // destructor from closing twice and makes a later add do nothing.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!failed_ && !closed) {
        failed_ = true;
        failure_ = std::string("the recording could not be written: ") + std::strerror(errno);
    }
    error = failure_;
    return !failed_;
}

RecordingReader::~RecordingReader() = default;

bool RecordingReader::open(const std::string &path, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the recording " + path + ": " + std::strerror(errno);
        return false;
    }
    file_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::string name = "the recording " + path;
    if (file_.size() < sizeof kMagic || std::memcmp(file_.data(), kMagic, sizeof kMagic) != 0) {
        error = name + " is not a recording of kivo serve or kivo run";
        return false;
    }
    size_t at = sizeof kMagic;
    try {
        Reader head(file_.data() + at, file_.size() - at);
        const uint32_t format = head.u32();
        world_.libraryVersion = head.text();
        world_.simulatorVersion = head.text();
        // The versions are compared after both texts are read, so that the message can name them.
        if (format != kRecordingFormat || world_.libraryVersion != tool::libraryVersion() ||
            world_.simulatorVersion != simulatorVersion()) {
            error = name + " was made by library " + world_.libraryVersion + ", simulator " +
                    world_.simulatorVersion + " (format " + std::to_string(format) + "); this is library " +
                    tool::libraryVersion() + ", simulator " + simulatorVersion() + " (format " +
                    std::to_string(kRecordingFormat) + "): a run replays only on the versions that recorded it";
            return false;
        }
        // Reader does not tell its position, so the header's length is added up again: versions of
        // 3 and 2 bytes after the 8-byte magic put the first chunk at 8+4+4+3+4+2 = 25.
        at += 4 + 4 + world_.libraryVersion.size() + 4 + world_.simulatorVersion.size();
    } catch (const ProtocolError &) {
        error = name + " ends inside its header";
        return false;
    }
    // Every chunk: its length and checksum. A chunk cut short is the end of a killed run.
    while (at < file_.size()) {
        const size_t number = chunks_.size();
        if (file_.size() - at < kChunkHeader) {
            cutOffNote_ = "it ends inside the header of its chunk " + std::to_string(number);
            break;
        }
        Reader header(file_.data() + at, kChunkHeader);
        Chunk chunk{};
        chunk.size = header.u32();
        chunk.rawSize = header.u32();
        const uint32_t sum = header.u32();
        chunk.requests = header.u64();
        chunk.chain = header.u32();
        chunk.offset = at + kChunkHeader;
        // The header was found whole above, so offset is at most the file's size and the
        // subtraction cannot wrap. A short chunk ends the loop without an error, and the chunks
        // before it stay usable.
        if (file_.size() - chunk.offset < chunk.size) {
            cutOffNote_ = "it ends inside its chunk " + std::to_string(number) + " (" +
                          std::to_string(file_.size() - chunk.offset) + " of " + std::to_string(chunk.size) +
                          " bytes)";
            break;
        }
        // The raw size is capped at 64 MiB here because loadChunk allocates that much. Request
        // counts are running totals, so they may repeat from chunk to chunk but not fall.
        if (checksum(file_.data() + at, kChunkHeader + chunk.size) != sum || chunk.rawSize > (64u << 20) ||
            (!chunks_.empty() && chunk.requests < chunks_.back().requests)) {
            error = name + " is damaged: its chunk " + std::to_string(number) + " (at byte " + std::to_string(at) +
                    ") fails its checksum";
            return false;
        }
        chunks_.push_back(chunk);
        at = chunk.offset + chunk.size;
    }
    if (chunks_.empty()) {
        error = name + " holds no world: " + (cutOffNote_.empty() ? "it ends after its header" : cutOffNote_);
        return false;
    }
    requests_ = chunks_.back().requests;
    // The world: the first chunk.
    nextChunk_ = 0;
    if (!loadChunk(error)) return false;
    try {
        Reader w(raw_);
        world_.module = w.text();
        world_.scenarioText = w.text();
        world_.hasStateFile = w.u8() != 0;
        world_.stateFileExisted = w.u8() != 0;
        world_.stateFile = w.text();
        world_.clock = w.u8() != 0 ? ClockMode::Real : ClockMode::Virtual;
        world_.speed = w.f64();
    } catch (const ProtocolError &) {
        error = name + " is damaged: its world ends early";
        return false;
    }
    // The end record is a chunk of its own, the last.
    const Chunk &last = chunks_.back();
    std::vector<uint8_t> tail(kEndRecord);
    // The size alone does not identify an end record: a lone Clock record is 9 bytes too, so the
    // kind byte decides. The first chunk is the world and cannot be the end.
    const bool ended = chunks_.size() > 1 && last.rawSize == kEndRecord &&
                       uncompressed(file_.data() + last.offset, last.size, tail) &&
                       tail[0] == static_cast<uint8_t>(Record::Kind::End);
    if (!ended) {
        cutOff_ = true;
        if (cutOffNote_.empty()) cutOffNote_ = "it has no end record";
    }
    rewind();
    return true;
}

void RecordingReader::rewind() {
    // An empty raw_ makes the next call load chunk 1. The count and digest restart at 0 because
    // the stored ones run from the start of the run.
    nextChunk_ = 1;
    raw_.clear();
    at_ = 0;
    seen_ = 0;
    chain_ = 0;
}

bool RecordingReader::loadChunk(std::string &error) {
    const Chunk &chunk = chunks_[nextChunk_];
    raw_.assign(chunk.rawSize, 0);
    if (!uncompressed(file_.data() + chunk.offset, chunk.size, raw_)) {
        error = "the recording is damaged: its chunk " + std::to_string(nextChunk_) + " does not uncompress";
        return false;
    }
    ++nextChunk_;
    at_ = 0;
    return true;
}

bool RecordingReader::next(Record &r, std::string &error) {
    error.clear();
    while (at_ >= raw_.size()) {
        // nextChunk_ is already one past the loaded chunk, so the finished one is at nextChunk_ -
        // 1. Straight after a rewind it is 1 and there is nothing to compare yet.
        if (nextChunk_ > 0 && nextChunk_ - 1 < chunks_.size() && nextChunk_ > 1) {
            const Chunk &done = chunks_[nextChunk_ - 1];
            if (done.requests != seen_ || done.chain != chain_) {
                error = "the recording is damaged: the requests of its chunk " + std::to_string(nextChunk_ - 1) +
                        " do not match their digest";
                return false;
            }
        }
        // The last chunk's digest has been checked by now, and error is still empty, which is how
        // callers tell the end from damage.
        if (nextChunk_ >= chunks_.size()) return false;
        if (!loadChunk(error)) return false;
    }
    try {
        Reader in(raw_.data() + at_, raw_.size() - at_);
        // Fields that a kind does not carry keep whatever the caller's record held before, so read
        // them according to kind.
        r.kind = static_cast<Record::Kind>(in.u8());
        size_t used = 1;
        switch (r.kind) {
        case Record::Kind::Request:
            r.body = in.bytes();
            used += 4 + r.body.size();
            ++seen_;
            chain_ = chained(chain_, r.body);
            // The first request gets index 1, as the count is raised before it is copied.
            r.index = seen_;
            break;
        case Record::Kind::Signal:
            r.index = in.u64();
            r.name = in.text();
            r.value = in.f64();
            // Must equal what the reads above consumed, or the next record starts at the wrong
            // byte. A signal with a 2-byte name takes 1+8+4+2+8 = 23.
            used += 8 + 4 + r.name.size() + 8;
            break;
        case Record::Kind::Call:
            r.index = in.u64();
            r.body = in.bytes();
            used += 8 + 4 + r.body.size();
            break;
        case Record::Kind::Clock:
            r.timeUs = in.u64();
            used += 8;
            break;
        case Record::Kind::End:
            r.index = in.u64();
            used += 8;
            break;
        default: error = "the recording is damaged: a record of unknown kind"; return false;
        }
        at_ += used;
    } catch (const ProtocolError &) {
        error = "the recording is damaged: a record ends inside its chunk";
        return false;
    }
    return true;
}

}  // namespace kivo::serve
