/*
 * Turns one traced board call into a line of text. The command number is looked up in the board
 * command table, the record or cell formatter adds arguments and results in the table's wording,
 * and the verdict comes last. The table's texts steer the output as well as label it: MAC
 * addresses, split parameters, timeouts and byte counts are recognised by their wording, so
 * rewording an entry can change how its values print.
 */
#include "board_call_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "board_commands.h"
#include "bus.h"

namespace kivo::sim {

namespace {

// "the value word in place" -> "value": the name of what a buffer holds.
std::string label(const char *meaning) {
    std::string l = meaning;
    for (const char *prefix : {"the ", "four bytes of the ", "the first bytes of the "})
        if (l.rfind(prefix, 0) == 0) l = l.substr(std::strlen(prefix));
    // The order matters: "value word in place" must lose " in place" before " word" stands at its
    // end. The size test keeps a label from becoming empty.
    for (const char *suffix : {" in place", " word"})
        if (l.size() > std::strlen(suffix) && l.compare(l.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
            l.resize(l.size() - std::strlen(suffix));
    return l;
}

// Bytes of a buffer, lowest first: a MAC address as its bytes, one byte in
// hex; a word the command read in hex, one it wrote in decimal and hex.
std::string bytesText(const BufferSpec &buffer, uint64_t bytes, size_t count) {
    if (std::strstr(buffer.meaning, "MAC") != nullptr) {
        std::string text;
        for (size_t k = 0; k < count; ++k) {
            char b[4];
            std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>((bytes >> (8 * k)) & 0xFF));
            text += (k ? ":" : "") + std::string(b);
        }
        return text;
    }
    const uint32_t word = static_cast<uint32_t>(bytes);
    // A value word of 0xA5 that the command read prints as one hex byte; a larger one prints as 32
    // bits.
    if (count == 1 || (buffer.use == BufferUse::Read && word <= 0xFF)) return hex8(word);
    if (buffer.use == BufferUse::Read) return hex32(word);
    return std::to_string(word) + " (" + hex32(word) + ")";
}

// A cell parameter by its meaning: "(block << 16) | address" split into its
// fields, "timeout in milliseconds" in ms, otherwise the value by its name.
std::string parameterText(const char *meaning, uint32_t p) {
    char high[32], low[32];
    int shift = 0;
    // For "(block << 16) | address" and p = 0x000300C8 this gives "block 3 address 200". The range
    // check on shift keeps the shifts below well defined.
    if (std::sscanf(meaning, "(%31[a-z] << %d) | %31[a-z]", high, &shift, low) == 3 && shift > 0 && shift < 32) {
        const uint32_t lowValue = p & ((1u << shift) - 1);
        const bool byte = std::strcmp(low, "byte") == 0;
        return std::string(high) + " " + std::to_string(p >> shift) + " " + low + " " +
               (byte ? hex8(lowValue) : std::to_string(lowValue));
    }
    const char *ms = std::strstr(meaning, " in milliseconds");
    if (ms != nullptr) return std::string(meaning, ms) + " " + std::to_string(p) + " ms";
    if (std::strcmp(meaning, "byte count") == 0) return std::to_string(p) + " bytes";
    return std::string(meaning) + " " + std::to_string(p);
}

std::string recordText(const BoardCommand &c, const TracedBoardCall &call) {
    std::string text = c.name;
    for (int k = 0; k < 4; ++k) {
        if (c.fields[k][0] == 0) continue;
        // Field k sits in word k + 1, because word 0 is not one of the four fields.
        const uint32_t v = static_cast<uint32_t>(call.words[k + 1]);
        const bool number = std::strcmp(c.fields[k], "slot") == 0;
        text += std::string(" ") + c.fields[k] + " " + (number ? std::to_string(v) : hex32(v));
    }
    if (c.replyFields[1][0] != 0 && call.accepted) text += std::string(" -> ") + c.replyFields[1] + " " + hex32(call.value);
    return text;
}

std::string cellText(const BoardCommand &c, const TracedBoardCall &call) {
    const uint32_t parameter = static_cast<uint32_t>(call.words[1]);
    const uint32_t outSize = static_cast<uint32_t>(call.words[3]);
    std::string text = c.name;
    if (c.block.words > 0) {
        // An argument block: its first word (the offset) was read in place.
        text += std::string(" ") + c.block.names[0] + " " + hex32(static_cast<uint32_t>(call.words[4])) + ",";
    }
    if (c.parameter[0] != 0) text += " " + parameterText(c.parameter, parameter);
    if (c.block.words == 0) {
        for (const BufferSpec *b : {&c.in, &c.out}) {
            if (b->use != BufferUse::Read) continue;
            // words[4] holds at most eight bytes, which sets the limit. A length that breaks the
            // buffer's rule comes back as 0 and prints nothing.
            const size_t n = std::min<size_t>(bufferBytes(*b, parameter, outSize), 8);
            if (n > 0) text += " " + label(b->meaning) + " " + bytesText(*b, call.words[4], n);
        }
    }
    if (c.out.use == BufferUse::Write && call.accepted) {
        // call.output is 32 bits wide, hence at most four bytes.
        const size_t n = std::min<size_t>(bufferBytes(c.out, parameter, outSize), 4);
        if (n > 0) text += " -> " + label(c.out.meaning) + " " + bytesText(c.out, call.output, n);
    }
    // Printed for refused calls too, where the cell's value is part of the answer.
    if (c.cellAfter[0] != 0 && std::strcmp(c.cellAfter, "unchanged") != 0)
        text += ", cell " + std::to_string(call.value) + " (" + c.cellAfter + ")";
    return text;
}

}  // namespace

std::string describeBoardCall(const TracedBoardCall &call) {
    const BoardCommand *c = findBoardCommand(call.command);
    std::string text = "board " + hex8(call.command) + " ";
    if (c == nullptr) {
        text += "unknown command";
        text += call.cell ? ", cell after " : ", result ";
        return text + hex32(call.value) + (call.accepted ? ": accepted" : ": refused");
    }
    // The call, not the table entry, picks the formatter. Entries leave the other form's texts
    // empty, so a mismatch prints just the command's name.
    text += call.cell ? cellText(*c, call) : recordText(*c, call);
    return text + (call.accepted ? ": accepted" : ": refused");
}

}  // namespace kivo::sim
