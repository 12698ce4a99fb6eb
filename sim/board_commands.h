// The board commands of the platform request channel, one entry per command
// number: its name (the library function that sends it), its request form,
// what the words of a record or the parameter of a cell mean, and which
// pointers of a cell call point at bytes the platform reads or writes, with
// their lengths. The controller's request decoder, the server's marshalling
// (which sends the bytes behind each pointer, not the pointer) and the trace
// decoders read this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kivo_protocol.h"

namespace kivo::sim {

enum class RequestForm : uint8_t { Record, Cell };

// What the platform does with the bytes behind a pointer of a cell call.
enum class BufferUse : uint8_t {
    None,   // the pointer is not followed
    Read,   // the platform reads the bytes (an input of the command)
    Write,  // the platform writes the bytes (a result of the command)
};

// How many bytes a buffer has in one call.
enum class BufferLength : uint8_t {
    None,
    Fixed,                   // `bytes`, whatever the sizes say
    FixedWithinOutSize,      // `bytes` when the output size holds them, else none is touched
    Parameter,               // the 32-bit parameter, when 1..`bytes`, else none is touched
    ParameterWithinOutSize,  // the parameter, when at most the output size, else none is touched
};

struct BufferSpec {
    BufferUse use = BufferUse::None;
    BufferLength length = BufferLength::None;
    uint32_t bytes = 0;
    const char *meaning = "";
};

// A cell call's input that is a block of pointer-sized words (32 bits on the
// controller) in place, one of which is the output pointer again, as the flash
// writes pass their four arguments.
struct ArgumentBlock {
    int words = 0;         // 0: the input is not an argument block
    int pointerWord = -1;  // the word that holds the output pointer
    const char *names[4] = {};
};

struct BoardCommand {
    uint32_t number;
    const char *name;
    RequestForm form;
    // Record form: the meaning of slot, byteValue, wordValue, longValue ("" unused)
    // and of the reply's byteResult and longResult.
    const char *fields[4];
    const char *replyFields[2];
    // Cell form: the meaning of the parameter, the input and output pointers,
    // and of the command cell after the call.
    const char *parameter;
    BufferSpec in, out;
    ArgumentBlock block;
    const char *cellAfter;
};

// Every board command, in number order.
const std::vector<BoardCommand> &boardCommands();
// The entry of a command number, or nullptr.
const BoardCommand *findBoardCommand(uint32_t number);

// Bytes behind a buffer in a call with this parameter and output size.
size_t bufferBytes(const BufferSpec &buffer, uint32_t parameter, uint32_t outSize);

// Size in bytes of an argument block in this process.
inline size_t argumentBlockBytes(const ArgumentBlock &block) {
    return static_cast<size_t>(block.words) * sizeof(uintptr_t);
}

}  // namespace kivo::sim
