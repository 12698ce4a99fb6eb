/*
 * Carries one ioControl call across the socket and back. Both sides derive the same layout from
 * the code, the pointer shape, the command cell and the two sizes, so the message holds no
 * description of its buffers. The client encodes the call, the server checks the byte counts
 * against its own layout, makes the call on its own buffers and replies, and the client copies the
 * result out. A change to the layout rules or to the field order has to reach client and server
 * together.
 */
#include "marshal.h"

#include <algorithm>
#include <vector>

#include "kivo_protocol.h"

namespace kivo::serve {
namespace {

using sim::BufferUse;

constexpr size_t kSpareBytes = 64;  // room behind a pointer that carries fewer bytes

// Records which pointers were non-null, so the server can pass null in the same places. An input
// and a cell without an output give 0x01 | 0x04 = 0x05.
uint8_t shapeOf(const void *in, const void *out, const uint32_t *returned) {
    return static_cast<uint8_t>((in != nullptr ? kShapeIn : 0) | (out != nullptr ? kShapeOut : 0) |
                                (returned != nullptr ? kShapeCell : 0));
}

}  // namespace

CallLayout layoutOf(uint32_t code, uint8_t shape, uint32_t cell, uint32_t inSize, uint32_t outSize) {
    CallLayout layout;
    if (code != KIVO_IOCTL_CODE) return layout;
    const bool hasIn = (shape & kShapeIn) != 0;
    const bool hasOut = (shape & kShapeOut) != 0;
    if ((shape & kShapeCell) == 0) {
        // Without a cell pointer nothing names a command, so a record-form call is recognised by
        // having both pointers and exactly the two record sizes. Anything else stays Other and
        // carries no buffer bytes.
        if (hasIn && hasOut && inSize == sizeof(PlatformRequest) && outSize == sizeof(PlatformReply)) {
            layout.kind = CallLayout::Kind::Record;
            layout.inBytes = sizeof(PlatformRequest);
            layout.outBytes = sizeof(PlatformReply);
            layout.outComesBack = true;
        }
        return layout;
    }
    const sim::BoardCommand *command = sim::findBoardCommand(cell);
    // An unknown command also stays Other: the call still reaches the platform, but with zeroed
    // buffers behind its non-null pointers.
    if (command == nullptr || command->form != sim::RequestForm::Cell) return layout;
    layout.kind = CallLayout::Kind::Cell;
    layout.command = command;
    if (hasIn) {
        // An argument block has a fixed size of 8 bytes a word whatever inSize says, so 3 words
        // make 24 bytes.
        layout.inBytes = command->block.words > 0 ? size_t(command->block.words) * 8
                                                  : sim::bufferBytes(command->in, inSize, outSize);
    }
    if (hasOut) layout.outBytes = sim::bufferBytes(command->out, inSize, outSize);
    layout.outComesBack = command->out.use == BufferUse::Write;
    return layout;
}

void encodeIoControl(Writer &message, uint32_t code, const void *in, uint32_t inSize, const void *out,
                     uint32_t outSize, const uint32_t *returned) {
    const uint8_t shape = shapeOf(in, out, returned);
    const uint32_t cell = returned != nullptr ? *returned : 0;
    const CallLayout layout = layoutOf(code, shape, cell, inSize, outSize);
    message.u32(code).u8(shape).u32(inSize).u32(outSize).u32(cell);
    // A block command called with a null input has inBytes 0 and takes the other branch, which
    // writes an empty byte string.
    if (layout.kind == CallLayout::Kind::Cell && layout.command->block.words > 0 && layout.inBytes > 0) {
        // The argument block: its words, the output pointer among them as 0.
        const auto &block = layout.command->block;
        std::vector<uint8_t> words(size_t(block.words) * 8, 0);
        const auto *source = static_cast<const uintptr_t *>(in);
        for (int i = 0; i < block.words; ++i) {
            uintptr_t word;
            std::memcpy(&word, source + i, sizeof word);
            const uint64_t value = i == block.pointerWord ? 0 : uint64_t(word);
            // Low byte first, so a word of 0x0102 goes out as 02 01 and six zero bytes.
            for (int b = 0; b < 8; ++b) words[size_t(i) * 8 + size_t(b)] = uint8_t(value >> (8 * b));
        }
        message.bytes(words.data(), words.size());
    } else {
        message.bytes(in, layout.inBytes);
    }
    // Output bytes travel to the server too, so those the command leaves unwritten come back with
    // the caller's own values.
    message.bytes(out, layout.outBytes);
}

int decodeIoControlReply(Reader &reply, uint32_t code, const void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
    const int accepted = reply.i32();
    const uint32_t cell = reply.u32();
    const std::vector<uint8_t> bytes = reply.bytes();
    const CallLayout layout =
        layoutOf(code, shapeOf(in, out, returned), returned != nullptr ? *returned : 0, inSize, outSize);
    // The layout above was worked out from the cell as it was sent. Storing the reply's cell in
    // *returned before that could select another command and another size.
    if (layout.outComesBack && out != nullptr) {
        if (bytes.size() != layout.outBytes) throw ProtocolError("a reply of another size than its call");
        if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    }
    if (returned != nullptr) *returned = cell;
    return accepted;
}

void serveIoControl(const KivoPlatform &platform, Reader &request, Writer &reply) {
    const uint32_t code = request.u32();
    const uint8_t shape = request.u8();
    const uint32_t inSize = request.u32();
    const uint32_t outSize = request.u32();
    uint32_t cell = request.u32();
    const std::vector<uint8_t> inBytes = request.bytes();
    std::vector<uint8_t> outBytes = request.bytes();
    const CallLayout layout = layoutOf(code, shape, cell, inSize, outSize);
    // The copies below rely on this check: the block loop indexes inBytes by the word count, and
    // the record copies read whole structs.
    if (inBytes.size() != layout.inBytes || outBytes.size() != layout.outBytes)
        throw ProtocolError("a platform call whose buffers do not match its command");

    // Buffers of the server's own, zero beyond the bytes carried.
    const size_t carriedOut = outBytes.size();
    // With 4 bytes carried the buffer grows to 64, yet the reply sends carriedOut, 4 again,
    // because the client refuses any other size.
    outBytes.resize(std::max(outBytes.size(), kSpareBytes), 0);
    std::vector<uint8_t> in(std::max(inBytes.size(), kSpareBytes), 0);
    std::copy(inBytes.begin(), inBytes.end(), in.begin());
    std::vector<uintptr_t> block;
    void *inPointer = (shape & kShapeIn) != 0 ? in.data() : nullptr;
    void *outPointer = (shape & kShapeOut) != 0 ? outBytes.data() : nullptr;
    if (layout.kind == CallLayout::Kind::Cell && layout.command->block.words > 0 && inPointer != nullptr) {
        const auto &spec = layout.command->block;
        block.assign(size_t(spec.words), 0);
        for (int i = 0; i < spec.words; ++i) {
            uint64_t value = 0;
            for (int b = 7; b >= 0; --b) value = value << 8 | inBytes[size_t(i) * 8 + size_t(b)];
            block[size_t(i)] = static_cast<uintptr_t>(value);
        }
        // The client sent 0 in this word. The server puts its own buffer's address there, since an
        // address from the client's process means nothing here.
        block[size_t(spec.pointerWord)] = reinterpret_cast<uintptr_t>(outPointer);
        inPointer = block.data();
    }
    alignas(8) PlatformRequest record{};
    alignas(8) PlatformReply answer{};
    if (layout.kind == CallLayout::Kind::Record) {
        std::memcpy(&record, inBytes.data(), sizeof record);
        std::memcpy(&answer, outBytes.data(), sizeof answer);
        inPointer = &record;
        outPointer = &answer;
    }
    const int accepted = platform.ioControl(platform.context, code, inPointer, inSize, outPointer, outSize,
                                            (shape & kShapeCell) != 0 ? &cell : nullptr);
    reply.i32(accepted).u32(cell);
    if (layout.kind == CallLayout::Kind::Record) {
        reply.bytes(&answer, sizeof answer);
    } else if (layout.outComesBack) {
        reply.bytes(outBytes.data(), carriedOut);
    } else {
        // The empty byte string still has to be written, because the client reads this field for
        // every kind of call.
        reply.bytes(nullptr, 0);
    }
}

}  // namespace kivo::serve
