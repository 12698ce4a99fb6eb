#include "platform_call.h"

#include <algorithm>
#include <vector>

#include "marshal.h"

namespace kivo::serve {

bool isPlatformCall(Message type) {
    switch (type) {
    case Message::IoControl:
    case Message::AfterRequest:
    case Message::Sleep:
    case Message::TickCount:
    case Message::DebugPrint:
    case Message::RegOpenKey:
    case Message::RegQueryValue:
    case Message::RegCloseKey:
    case Message::MessageBox: return true;
    default: return false;
    }
}

bool hasReply(Message type) { return type != Message::AfterRequest && type != Message::DebugPrint; }

void servePlatformCall(KivoSim *sim, Message type, Reader &reader, Writer &reply) {
    KivoPlatform table;
    kivosim_get_platform(sim, &table);
    switch (type) {
    case Message::IoControl: serveIoControl(table, reader, reply); return;
    case Message::AfterRequest: table.afterRequest(table.context, reader.u32()); return;
    case Message::Sleep: table.sleep(table.context, reader.u32()); return;
    case Message::TickCount: reply.u32(table.tickCount(table.context)); return;
    case Message::DebugPrint: {
        const std::u16string line = reader.text16();
        table.debugPrint(table.context, line.c_str());
        return;
    }
    case Message::RegOpenKey: {
        const uint64_t root = reader.u64();
        const bool hasKey = reader.u8() != 0;
        const std::u16string subKey = reader.text16();
        const uint32_t options = reader.u32();
        const uint32_t access = reader.u32();
        const bool hasOut = reader.u8() != 0;
        uintptr_t key = 0;
        const long result = table.regOpenKey(table.context, static_cast<uintptr_t>(root),
                                             hasKey ? subKey.c_str() : nullptr, options, access,
                                             hasOut ? &key : nullptr);
        reply.i64(result).u64(key);
        return;
    }
    case Message::RegQueryValue: {
        const uint64_t key = reader.u64();
        const bool hasName = reader.u8() != 0;
        const std::u16string name = reader.text16();
        const uint8_t pointers = reader.u8();
        uint32_t valueType = reader.u32();
        uint32_t size = reader.u32();
        const uint32_t room = std::min(size, kMaxRegistryData);
        std::vector<uint8_t> data(room);
        uint32_t sizeIn = room;
        const long result = table.regQueryValue(table.context, static_cast<uintptr_t>(key),
                                                hasName ? name.c_str() : nullptr,
                                                (pointers & kQueryType) != 0 ? &valueType : nullptr,
                                                (pointers & kQueryData) != 0 ? data.data() : nullptr,
                                                (pointers & kQuerySize) != 0 ? &sizeIn : nullptr);
        if ((pointers & kQuerySize) != 0) size = sizeIn;
        reply.i64(result).u32(valueType).u32(size);
        const bool copied = result == 0 && (pointers & kQueryData) != 0 && size <= room;
        reply.bytes(data.data(), copied ? size : 0);
        return;
    }
    case Message::RegCloseKey:
        reply.i64(table.regCloseKey(table.context, static_cast<uintptr_t>(reader.u64())));
        return;
    case Message::MessageBox: {
        const bool hasText = reader.u8() != 0;
        const std::u16string text = reader.text16();
        const bool hasCaption = reader.u8() != 0;
        const std::u16string caption = reader.text16();
        const uint32_t style = reader.u32();
        reply.i32(table.messageBox(table.context, hasText ? text.c_str() : nullptr,
                                   hasCaption ? caption.c_str() : nullptr, style));
        return;
    }
    default: throw ProtocolError("not a platform call");
    }
}

}  // namespace kivo::serve
