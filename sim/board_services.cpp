/*
 * Carries out the board commands on simulated hardware: slot outputs and LEDs, EEPROM, two flash
 * areas, a MAC address, two watchdog timers and a small registry. Record and cell requests are
 * dispatched by command number and return whether they were accepted; some cell commands also
 * leave a result in the command cell. Time enters through advanceTo, which stores the clock used
 * for arming timers and handles expired ones. A revision counter signals that the non-volatile
 * blocks may have changed, so code that alters them must raise it.
 */
#include "board_services.h"

#include <algorithm>
#include <cstring>

#include "controller.h"

namespace kivo::sim {
namespace {

constexpr long kSuccess = 0;
constexpr long kNotFound = 2;       // ERROR_FILE_NOT_FOUND
constexpr long kInvalidHandle = 6;  // ERROR_INVALID_HANDLE
constexpr long kInvalidParameter = 87;
constexpr long kMoreData = 234;          // ERROR_MORE_DATA
constexpr uint32_t kRegistryString = 1;  // REG_SZ
// Erased memory is all ones. The flash write commands can only turn ones into zeros, so setting a
// bit again takes an erase.
constexpr uint8_t kErased = 0xFF;

// These names are the keys of the saved blocks. After a rename, restore no longer finds blocks
// saved earlier and leaves the memory as it was.
const char kEepromBlock[] = "board.eeprom";
const char kImageBlock[] = "board.flash.image";
const char kRegistryFlashBlock[] = "board.flash.registry";
const char kMacBlock[] = "board.mac";

// ASCII case folding, as registry names compare.
std::u16string fold(const std::u16string &text) {
    std::u16string folded = text;
    for (char16_t &c : folded) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return folded;
}

// Writes n bytes to the call's output when it has room for them.
bool putOut(CellCall &call, const void *bytes, size_t n) {
    if (call.out == nullptr || call.outSize < n) return false;
    std::memcpy(call.out, bytes, n);
    return true;
}

bool putWord(CellCall &call, uint32_t value) {
    // Lowest byte first whatever the host's byte order: 0x12345678 goes out as 78 56 34 12.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return putOut(call, bytes, sizeof bytes);
}

// Commands whose result is the command cell: the cell's value, 0 when refused.
bool cellResult(CellCall &call, bool accepted, uint32_t value) {
    *call.cell = accepted ? value : 0;
    return accepted;
}

void restore(const NonVolatile &in, const char *name, uint8_t *target, size_t size) {
    const auto found = in.find(name);
    // A block of another size belongs to another board: taken whole or not at all.
    if (found == in.end() || found->second.size() != size) return;
    std::memcpy(target, found->second.data(), size);
}

}  // namespace

// Board's default constructor leaves dueUs_ at 0, so the controller advances this board at every
// request and deadlines are checked each time.
BoardServices::BoardServices()
    : eeprom_(kEepromBlocks * kEepromBlockBytes, kErased),
      image_(kImageBytes, kErased),
      registryFlash_(kRegistryFlashBytes, kErased) {}

const BoardServices::SlotOutput *BoardServices::slotOutput(uint32_t slot) const {
    return slot < kSlots ? &slots_[slot] : nullptr;
}

uint8_t BoardServices::eepromByte(uint32_t block, uint32_t address) const {
    if (block >= kEepromBlocks || address >= kEepromBlockBytes) return kErased;
    return eeprom_[block * kEepromBlockBytes + address];
}

bool BoardServices::setEepromByte(uint32_t block, uint32_t address, uint8_t value) {
    if (block >= kEepromBlocks || address >= kEepromBlockBytes) return false;
    eeprom_[block * kEepromBlockBytes + address] = value;
    // Needed here because this direct change does not pass through cell(), which raises the
    // revision for commands.
    ++revision_;
    return true;
}

bool BoardServices::watchdogArmed(Watchdog which) const {
    return (which == Watchdog::Board ? boardTimer_ : osTimer_).armed;
}

bool BoardServices::record(const PlatformRequest &request, PlatformReply &reply) {
    // Accepted ahead of the slot check because an auto-scan record has no slot.
    if (request.command == KIVO_CMD_AUTO_SCAN) return true;
    if (request.slot >= kSlots) return false;
    SlotOutput &slot = slots_[request.slot];
    switch (request.command) {
    case KIVO_CMD_DIO_READ_BACK: reply.longResult = slot.recorded; return true;
    case KIVO_CMD_DIO_RECORD: slot.recorded = request.longValue; return true;
    case KIVO_CMD_LED16:
        slot.leds = request.wordValue & 0xFFFFu;
        slot.ledWidth = 16;
        return true;
    case KIVO_CMD_LED32:
        slot.leds = request.longValue;
        slot.ledWidth = 32;
        return true;
    default: return false;
    }
}

bool BoardServices::cell(CellCall &call) {
    switch (call.command) {
    // The revision rises before the command is tried, so a refused one raises it too. That merely
    // causes an extra comparison, whereas a memory-changing command left out of this list could go
    // unsaved.
    case KIVO_CMD_PROGRAM_MAC:
    case KIVO_CMD_WRITE_EEP:
    case KIVO_CMD_FLASH_WRITE_IMG:
    case KIVO_CMD_FLASH_WRITE_REG:
    case KIVO_CMD_FLASH_ERASE_IMG:
    case KIVO_CMD_FLASH_ERASE_REG:
    case KIVO_CMD_WRITE_BYTE_IMG: ++revision_; break;  // may change a memory
    default: break;
    }
    switch (call.command) {
    case KIVO_CMD_SERIAL_NUMBER: return putWord(call, serial_);
    case KIVO_CMD_KERNEL_VERSION: return putWord(call, kernelVersion_);
    case KIVO_CMD_PROGRAM_MAC: return macCell(call, true);
    case KIVO_CMD_READ_MAC: return macCell(call, false);
    case KIVO_CMD_READ_EEP: return eepromCell(call, false);
    case KIVO_CMD_WRITE_EEP: return eepromCell(call, true);
    // The size goes both to the output buffer and to the cell. If the buffer is missing or too
    // short, the cell gets 0.
    case KIVO_CMD_FLASH_SIZE_IMG: return cellResult(call, putWord(call, kImageBytes), kImageBytes);
    case KIVO_CMD_FLASH_WRITE_IMG: return flashWrite(call, image_);
    case KIVO_CMD_FLASH_WRITE_REG: return flashWrite(call, registryFlash_);
    // In cell calls inSize carries the command's parameter, not a length: here a sector number,
    // further down a timeout in milliseconds.
    case KIVO_CMD_FLASH_ERASE_IMG: return flashErase(call.inSize, image_);
    case KIVO_CMD_FLASH_ERASE_REG: return flashErase(call.inSize, registryFlash_);
    case KIVO_CMD_WRITE_BYTE_IMG: return imageByte(call, true);
    case KIVO_CMD_READ_BYTE_IMG: return imageByte(call, false);
    case KIVO_CMD_ENABLE_WDT: return arm(boardTimer_, call.inSize);
    case KIVO_CMD_ENABLE_OS_WDT: return arm(osTimer_, call.inSize);
    case KIVO_CMD_DISABLE_WDT: boardTimer_.armed = false; return true;
    case KIVO_CMD_DISABLE_OS_WDT: osTimer_.armed = false; return true;
    case KIVO_CMD_WDT_RESET:
        for (Timer *t : {&boardTimer_, &osTimer_}) {
            // Widening comes before the multiplication, since timeouts above 4294967 ms overflow
            // 32 bits in microseconds. A 500 ms timer reset at 2000000 us gets the deadline
            // 2500000.
            if (t->armed) t->deadlineUs = nowUs_ + uint64_t{t->timeoutMs} * 1000u;
        }
        return true;
    case KIVO_CMD_WDT_SW_EVENT:
        // The result cell is a 32-bit word although the output size is 0.
        if (call.out == nullptr) return false;
        std::memcpy(call.out, &softwareEvent_, sizeof softwareEvent_);
        return true;
    case KIVO_CMD_CLEAR_WDT_SW_EVENT: softwareEvent_ = 0; return true;
    case KIVO_CMD_WDT_TIMEOUT_TYPE:
        if (call.inSize != kTimeoutRestart && call.inSize != kTimeoutEventOnly) return false;
        timeoutType_ = call.inSize;
        return true;
    default: return false;
    }
}

bool BoardServices::eepromCell(CellCall &call, bool write) {
    const uint32_t block = call.inSize >> 16;
    const uint32_t address = call.inSize & 0xFFFFu;
    if (block >= kEepromBlocks || address >= kEepromBlockBytes) return false;
    uint8_t &byte = eeprom_[block * kEepromBlockBytes + address];
    if (!write) return putOut(call, &byte, 1);
    if (call.in == nullptr) return false;
    uint32_t value = 0;  // the value word in place
    std::memcpy(&value, call.in, sizeof value);
    // Only the low byte of the word is stored: 0x1A5 writes 0xA5. The revision was already raised
    // in cell().
    byte = static_cast<uint8_t>(value);
    return true;
}

bool BoardServices::macCell(CellCall &call, bool program) {
    // A byte count when programming, the index of the first byte when reading. Programming fewer
    // bytes than the full address leaves the remaining ones as they were.
    const uint32_t n = call.inSize;
    if (program) {
        if (call.in == nullptr || n == 0 || n > kMacBytes) return false;
        std::memcpy(mac_.data(), call.in, n);
        return true;
    }
    if (n >= kMacBytes) return false;
    uint8_t bytes[4] = {};
    // Places past the end stay 0: reading from index 4 of a six-byte address gives its last two
    // bytes and two zeros.
    for (uint32_t i = 0; i < 4 && n + i < kMacBytes; ++i) bytes[i] = mac_[n + i];
    return putOut(call, bytes, sizeof bytes);
}

bool BoardServices::flashWrite(CellCall &call, std::vector<uint8_t> &area) {
    // The four arguments in place: offset, count, source, source size.
    if (call.in == nullptr || call.out == nullptr) return cellResult(call, false, 0);
    uintptr_t arguments[4];
    std::memcpy(arguments, call.in, sizeof arguments);
    // Only the offset is taken from the block. The count comes from the parameter and the source
    // from the output pointer, so the other three words have no effect.
    const uint64_t offset = arguments[0];
    const uint32_t count = call.inSize;
    // The offset test must stand before the subtraction, which would wrap for an offset beyond the
    // area.
    if (count > call.outSize || offset > area.size() || count > area.size() - offset) {
        return cellResult(call, false, 0);  // also for offsets near the top that would wrap
    }
    const uint8_t *source = static_cast<const uint8_t *>(call.out);
    for (uint32_t i = 0; i < count; ++i) area[offset + i] &= source[i];  // programming clears bits
    // A count of 0 is accepted and also leaves 0 in the cell, so the return value is what tells it
    // from a refusal.
    return cellResult(call, true, count);
}

bool BoardServices::flashErase(uint32_t sector, std::vector<uint8_t> &area) {
    // The division counts whole sectors, so an accepted sector lies entirely inside the area.
    if (sector >= area.size() / kSectorBytes) return false;
    std::fill_n(area.begin() + static_cast<long>(sector) * kSectorBytes, kSectorBytes, kErased);
    return true;
}

bool BoardServices::imageByte(CellCall &call, bool write) {
    if (write) {
        const uint32_t offset = call.inSize >> 8;
        if (offset >= image_.size()) return cellResult(call, false, 0);
        // Programming 0x3C over 0xF0 leaves 0x30, and the cell still reports 1.
        image_[offset] &= static_cast<uint8_t>(call.inSize);
        return cellResult(call, true, 1);
    }
    if (call.out == nullptr) return cellResult(call, false, 0);
    uint32_t offset = 0;
    std::memcpy(&offset, call.out, sizeof offset);
    if (offset >= image_.size()) return cellResult(call, false, 0);
    // A stored 0 gives the same cell value as a refusal; the return value tells them apart.
    return cellResult(call, true, image_[offset]);
}

bool BoardServices::arm(Timer &timer, uint32_t timeoutMs) {
    // A zero timeout is refused without disturbing a timer that is already running.
    if (timeoutMs == 0) return false;
    timer.armed = true;
    timer.timeoutMs = timeoutMs;
    timer.deadlineUs = nowUs_ + uint64_t{timeoutMs} * 1000u;
    return true;
}

void BoardServices::advanceTo(uint64_t nowUs) {
    nowUs_ = nowUs;
    bool expired = false;
    for (Timer *t : {&boardTimer_, &osTimer_}) {
        if (t->armed && t->deadlineUs <= nowUs_) {
            // Disarmed before anything else happens, so an expiry acts once. Both timers are
            // checked before the restart, so two that expire together cause one restart.
            t->armed = false;
            expired = true;
        }
    }
    if (!expired) return;
    softwareEvent_ = 1;  // kept through the restart
    if (timeoutType_ != kTimeoutRestart) return;
    if (controller_ != nullptr) {
        controller_->restart();  // comes back to restart() below
    } else {
        restart();
    }
}

// The memories, the registry contents, the software event and nextHandle_ are left alone. Because
// handles keep counting up, one opened before the restart stays invalid instead of matching a key
// opened later.
void BoardServices::restart() {
    Board::restart();
    slots_ = {};
    boardTimer_ = {};
    osTimer_ = {};
    timeoutType_ = kTimeoutRestart;
    openKeys_.clear();
}

void BoardServices::saveNonVolatile(NonVolatile &out) const {
    out[kEepromBlock] = eeprom_;
    out[kImageBlock] = image_;
    out[kRegistryFlashBlock] = registryFlash_;
    out[kMacBlock] = std::vector<uint8_t>(mac_.begin(), mac_.end());
}

void BoardServices::loadNonVolatile(const NonVolatile &in) {
    // Raised even when no block is found or fits, which costs a comparison at most.
    ++revision_;
    restore(in, kEepromBlock, eeprom_.data(), eeprom_.size());
    restore(in, kImageBlock, image_.data(), image_.size());
    restore(in, kRegistryFlashBlock, registryFlash_.data(), registryFlash_.size());
    restore(in, kMacBlock, mac_.data(), mac_.size());
}

void BoardServices::setRegistryString(uintptr_t root, const std::u16string &key,
                                      const std::u16string &name, const std::u16string &value) {
    // Key and name are folded for lookup, while the value keeps the name as given. A missing key
    // is created, and an existing value of that name is replaced.
    registry_[{root, fold(key)}][fold(name)] = RegistryValue{name, value};
}

bool BoardServices::removeRegistryKey(uintptr_t root, const std::u16string &key) {
    return registry_.erase({root, fold(key)}) != 0;
}

long BoardServices::regOpenKey(uintptr_t root, const char16_t *subKey, uint32_t access,
                               uintptr_t *key) {
    (void)access;  // every key may be read; nothing here writes the registry
    if (subKey == nullptr || key == nullptr) return kInvalidParameter;
    KeyId id{root, fold(subKey)};
    // The whole path must match a stored key: if values were set only under a\b, opening a finds
    // nothing.
    if (registry_.count(id) == 0) return kNotFound;
    const uintptr_t handle = nextHandle_++;
    openKeys_[handle] = std::move(id);
    *key = handle;
    return kSuccess;
}

long BoardServices::regQueryValue(uintptr_t key, const char16_t *name, uint32_t *type,
                                  uint8_t *data, uint32_t *size) {
    const auto open = openKeys_.find(key);
    if (open == openKeys_.end()) return kInvalidHandle;
    // The handle stores the key's identity, not a pointer to it, so removing the key while it is
    // open leaves nothing dangling.
    const auto values = registry_.find(open->second);
    if (values == registry_.end()) return kNotFound;  // removed while open
    const auto value = values->second.find(fold(name != nullptr ? name : u""));
    if (value == values->second.end()) return kNotFound;
    const std::u16string &text = value->second.text;
    // The terminator counts too: a four-character text needs (4 + 1) * 2 = 10 bytes.
    const uint32_t bytes = static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t));
    if (type != nullptr) *type = kRegistryString;
    if (data == nullptr) {
        if (size != nullptr) *size = bytes;  // asks for the size only
        return kSuccess;
    }
    if (size == nullptr) return kInvalidParameter;
    // Nothing is copied when the buffer is too short; the caller gets the needed size and can try
    // again.
    if (*size < bytes) {
        *size = bytes;
        return kMoreData;
    }
    std::memcpy(data, text.c_str(), bytes);
    *size = bytes;
    return kSuccess;
}

// Removes the handle but not the key. A second close of the same handle gives kInvalidHandle.
long BoardServices::regCloseKey(uintptr_t key) {
    return openKeys_.erase(key) != 0 ? kSuccess : kInvalidHandle;
}

}  // namespace kivo::sim
