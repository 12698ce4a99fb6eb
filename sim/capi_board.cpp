// C API of the board services model: output records and LEDs, identity,
// EEPROM, registry, watchdog restarts and the state file.
#include <array>
#include <cstring>
#include <string>

#include "board_services.h"
#include "capi_internal.h"
#include "kivo_protocol.h"

using kivo::sim::BoardServices;
using kivo::sim::outside;
using kivo::sim::refuse;
using kivo::sim::saved;
using kivo::sim::SimLock;

namespace {

// The cast gives nullptr when another board is installed, which onFound turns into its refusal.
// The handle is used unchecked, since withFound has already returned for a NULL one.
BoardServices *boardOf(KivoSim *sim) { return dynamic_cast<BoardServices *>(&sim->controller.board()); }

// Runs `action` on the board services model: 0 when another board is installed.
template <typename Action>
int onBoard(const KivoSim *sim, Action &&action) {
    return kivo::sim::onFound(sim, "this call is for the simulator's own board, and another board is installed", boardOf,
                              action);
}

// UTF-8 to UTF-16; false for text that is not well-formed UTF-8.
bool toUtf16(const char *text, std::u16string &out) {
    // Null counts as bad text, so callers can pass their C strings on unchecked. After a false,
    // `out` may hold the part converted so far and is not to be used.
    if (text == nullptr) return false;
    out.clear();
    // Read as unsigned bytes: with a signed char, a byte such as 0xE2 would be widened to a
    // negative value and its high bits would spoil the mask tests.
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        uint32_t c = *p++;
        // Lead byte: payload bits, continuation bytes, smallest value of that length.
        struct Lead {
            // A byte leads a sequence of this length when `c & mask` equals `pattern`; `payload`
            // then keeps its data bits.
            uint32_t mask, pattern, payload;
            int more;
            uint32_t least;
        };
        // For 0xE2, the first two rows fail (0x80 is not 0x00, 0xE0 is not 0xC0) and the third
        // fits, so the payload is 0x02 and two more bytes follow.
        constexpr Lead kLeads[] = {{0x80, 0x00, 0x7F, 0, 0},
                                   {0xE0, 0xC0, 0x1F, 1, 0x80},
                                   {0xF0, 0xE0, 0x0F, 2, 0x800},
                                   {0xF8, 0xF0, 0x07, 3, 0x10000}};
        const Lead *lead = nullptr;
        for (const Lead &l : kLeads) {
            if ((c & l.mask) == l.pattern) {
                lead = &l;
                break;
            }
        }
        // No row fits a stray continuation byte (0x80..0xBF) or 0xF8..0xFF, so these end the
        // conversion.
        if (lead == nullptr) return false;
        c &= lead->payload;
        const int more = lead->more;
        const uint32_t least = lead->least;
        for (int i = 0; i < more; ++i, ++p) {
            // This also catches text that breaks off inside a character: the terminating 0 is no
            // continuation byte, so the loop returns before it could step past the end of the
            // string.
            if ((*p & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits. E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            c = (c << 6) | (*p & 0x3Fu);
        }
        // Refuses three kinds of well-shaped but invalid sequences: too long a form (C0 80 gives
        // 0, below 0x80), values past the end of Unicode, and the surrogates, which UTF-16 needs
        // for its pairs.
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            // A value past 0xFFFF becomes a surrogate pair of ten bits each. 0x1F600 less 0x10000
            // is 0xF600, which gives 0xD83D (0x3D above) and 0xDE00 (0x200 below).
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return true;
}

}  // namespace

extern "C" {

int kivosim_recorded_output(const KivoSim *sim, int slot, uint32_t *value) {
    return onBoard(sim, [&](BoardServices &board) {
        // The sign is tested before the cast, because -1 would otherwise become slot 4294967295. A
        // negative slot and one without a record then share the same refusal.
        const BoardServices::SlotOutput *output = slot < 0 ? nullptr : board.slotOutput(static_cast<uint32_t>(slot));
        if (output == nullptr) return refuse(sim, "slot " + std::to_string(slot) + " has no output record");
        if (value == nullptr) return refuse(sim, "no place for the value");
        *value = output->recorded;
        return true;
    });
}

int kivosim_led_display(const KivoSim *sim, int slot, uint32_t *pattern, int *width) {
    return onBoard(sim, [&](BoardServices &board) {
        const BoardServices::SlotOutput *output = slot < 0 ? nullptr : board.slotOutput(static_cast<uint32_t>(slot));
        if (output == nullptr) return refuse(sim, "slot " + std::to_string(slot) + " has no LED display");
        // Pattern and width can each be left out with a null pointer, and come from the same
        // record under one lock.
        if (pattern != nullptr) *pattern = output->leds;
        if (width != nullptr) *width = output->ledWidth;
        return true;
    });
}

int kivosim_set_mac(KivoSim *sim, const uint8_t mac[6]) {
    return onBoard(sim, [&](BoardServices &board) {
        if (mac == nullptr) return refuse(sim, "no MAC address given");
        std::array<uint8_t, BoardServices::kMacBytes> bytes;
        // The 6 in the parameter is not enforced by the language, where it is a plain pointer: the
        // caller must supply kMacBytes readable bytes.
        std::memcpy(bytes.data(), mac, bytes.size());
        board.setMac(bytes);
        // The board has the new address before the save is tried, so a 0 with the state file's
        // reason does not mean that the old address is still in place.
        return saved(sim);
    });
}

int kivosim_get_mac(const KivoSim *sim, uint8_t mac[6]) {
    return onBoard(sim, [&](BoardServices &board) {
        if (mac == nullptr) return refuse(sim, "no place for the MAC address");
        std::memcpy(mac, board.mac().data(), BoardServices::kMacBytes);
        return true;
    });
}

int kivosim_set_serial_number(KivoSim *sim, uint32_t serial) {
    return onBoard(sim, [&](BoardServices &board) {
        // There is no saved() here, unlike in kivosim_set_mac, so the 1 says nothing about the
        // state file.
        board.setSerialNumber(serial);
        return true;
    });
}

int kivosim_set_kernel_version(KivoSim *sim, uint32_t version) {
    return onBoard(sim, [&](BoardServices &board) {
        board.setKernelVersion(version);
        return true;
    });
}

int kivosim_eeprom_byte(const KivoSim *sim, uint32_t block, uint32_t address, uint8_t *value) {
    return onBoard(sim, [&](BoardServices &board) {
        if (value == nullptr) return refuse(sim, "no place for the value");
        // Block and address are both checked before eepromByte is called, each with its own
        // reason, so the caller learns which of the two was out of range.
        if (block >= BoardServices::kEepromBlocks)
            return refuse(sim, outside("EEPROM block", block, 0, BoardServices::kEepromBlocks - 1));
        if (address >= BoardServices::kEepromBlockBytes)
            return refuse(sim, outside("EEPROM address", address, 0, BoardServices::kEepromBlockBytes - 1));
        *value = board.eepromByte(block, address);
        return true;
    });
}

int kivosim_registry_set_string(KivoSim *sim, const char *key, const char *name, const char *value) {
    return onBoard(sim, [&](BoardServices &board) {
        std::u16string wideKey, wideName, wideValue;
        // All three texts are converted before the board is touched, so one bad text leaves the
        // registry unchanged.
        if (!toUtf16(key, wideKey) || !toUtf16(name, wideName) || !toUtf16(value, wideValue))
            return refuse(sim, "the key, the name and the value must each be UTF-8 text");
        board.setRegistryString(KIVO_ROOT_LOCAL_MACHINE, wideKey, wideName, wideValue);
        return true;
    });
}

int kivosim_registry_remove_key(KivoSim *sim, const char *key) {
    return onBoard(sim, [&](BoardServices &board) {
        std::u16string wideKey;
        if (!toUtf16(key, wideKey)) return refuse(sim, "the key must be UTF-8 text");
        // refuse() gives false, so the expression is true when the key was removed, and otherwise
        // stores the reason and is false. The message uses `key` again, which toUtf16 has shown
        // not to be null.
        return board.removeRegistryKey(KIVO_ROOT_LOCAL_MACHINE, wideKey) ||
               refuse(sim, std::string("no registry key '") + key + "'");
    });
}

uint32_t kivosim_restart_count(const KivoSim *sim) {
    // Works with any board, since the count is the controller's own. It leaves lastError alone, so
    // 0 stands for a NULL handle as well as for no restarts.
    if (sim == nullptr) return 0;
    SimLock lock(const_cast<KivoSim *>(sim)->controller.mutex());
    return sim->controller.restarts();
}

int kivosim_watchdog_event(const KivoSim *sim) {
    // A 0 means either no event or another board; lastError is "" in the first case and holds the
    // reason in the second.
    return onBoard(sim, [](BoardServices &board) { return board.softwareEvent() != 0; });
}

int kivosim_set_state_file(KivoSim *sim, const char *path) {
    if (sim == nullptr) return 0;
    const bool ok = sim->controller.setStateFile(path).ok;
    SimLock lock(sim->controller.mutex());
    // Set under the lock in both cases, so a success also clears the reason of an earlier refusal.
    sim->lastError = ok ? "" : sim->controller.stateError();
    return ok ? 1 : 0;
}

int kivosim_save_state(KivoSim *sim) {
    if (sim == nullptr) return 0;
    SimLock lock(sim->controller.mutex());
    // This call does not go through onBoard, which would clear the old reason, so it does that
    // itself before saved() may store a new one.
    sim->lastError.clear();
    return saved(sim) ? 1 : 0;
}

const char *kivosim_state_error(const KivoSim *sim) {
    return sim == nullptr ? "" : sim->controller.stateError().c_str();
}

}  // extern "C"
