// Board services of the controller as its platform layer gives them: the
// per-slot digital output record and LED display, the board EEPROM, the MAC
// address, serial number and kernel version, the image and registry flash
// areas, the two watchdogs and the registry.
//
// Meanings this platform gives the values that the request mapping leaves open:
// - Output record and LEDs (0x0F..0x12): one record and one display per slot
//   number 0..7; other slot numbers are refused. The 16-LED display shows bits
//   0-15 of its value, the 32-LED display all 32.
// - Board EEPROM (0x16, 0x17): 8 blocks of 256 bytes, as a 24C16; the
//   parameter is (block << 16) | address; the low 8 bits of the value word are
//   written. Erased bytes read 0xFF. Write cycle time is not modelled.
// - MAC (0x14, 0x15): 6 bytes. ProgramMAC's parameter is the number of bytes
//   at its data (1..6), which replace the first bytes of the address. ReadMAC's
//   parameter is the first byte to read (0..5); 4 bytes are written, those past
//   the end of the address as 0.
// - Serial number (0x0D) and kernel version (0x24): one 32-bit little-endian
//   word each into the 4-byte buffer; set by the simulator's user.
// - Flash areas: image 64 KiB, registry 16 KiB, both in sectors of 4 KiB.
//   Erase (0x1A, 0x23): the parameter is a sector number; the sector reads 0xFF.
//   Write (0x19, 0x25): first argument the offset in the area, second the byte
//   count, third the source bytes, fourth the size of that source (at least the
//   count). Programming only clears bits, as NOR flash does: a write over bytes
//   that are not erased gives the AND of old and new. Size (0x18): the image
//   area's size in bytes into the 4-byte buffer. Byte write (0x26): parameter
//   (offset << 8) | byte. Byte read (0x27): the output pointer points at a
//   32-bit word holding the offset. The command cell after these calls holds
//   the size, the bytes written, 1 for a byte written, or the byte read.
// - Watchdogs: board (0x1B) and operating-system (0x1E) watchdog, each armed by
//   its enable with a timeout in milliseconds of virtual time (0 is refused);
//   WatchDogReset (0x1D) feeds both. When an armed watchdog's time runs out the
//   software event (0x20) becomes 1 until cleared (0x21), and with timeout type
//   0 (the default) the controller restarts; with type 1 (0x22) the watchdog
//   only sets the event and disarms. Other timeout types are refused.
// - Registry: keys with string values below a root, held in memory and filled
//   by the simulator's user; names compare without regard to ASCII case.
// Every refused request gives call result 0; commands whose result is the
// command cell then leave 0 in the cell.
//
// A restart (watchdog) clears the volatile state: output records, LED
// displays, watchdogs, timeout type, open registry keys. EEPROM, flash, MAC,
// serial number, kernel version, registry contents and the software event stay.
// Not modelled: flash and EEPROM timing and wear, write protection, the
// platform's scan command (accepted, without effect).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board.h"

namespace kivo::sim {

class BoardServices : public Board {
public:
    static constexpr uint32_t kSlots = 8;
    static constexpr uint32_t kEepromBlocks = 8;
    static constexpr uint32_t kEepromBlockBytes = 256;
    static constexpr size_t kMacBytes = 6;
    static constexpr uint32_t kSectorBytes = 4096;
    static constexpr uint32_t kImageBytes = 64 * 1024;
    static constexpr uint32_t kRegistryFlashBytes = 16 * 1024;
    static constexpr uint32_t kTimeoutRestart = 0;    // expiry restarts the controller
    static constexpr uint32_t kTimeoutEventOnly = 1;  // expiry only sets the event

    struct SlotOutput {
        uint32_t recorded = 0;  // last value of command 0x10
        uint32_t leds = 0;      // LEDs lit on the display
        int ledWidth = 0;       // 16 or 32 once shown, 0 before
    };

    enum class Watchdog { Board, Os };

    BoardServices();

    void attach(Controller &controller) override { controller_ = &controller; }
    bool record(const PlatformRequest &request, PlatformReply &reply) override;
    bool cell(CellCall &call) override;
    long regOpenKey(uintptr_t root, const char16_t *subKey, uint32_t access,
                    uintptr_t *key) override;
    long regQueryValue(uintptr_t key, const char16_t *name, uint32_t *type, uint8_t *data,
                       uint32_t *size) override;
    long regCloseKey(uintptr_t key) override;
    void advanceTo(uint64_t nowUs) override;
    void restart() override;
    void saveNonVolatile(NonVolatile &out) const override;
    void loadNonVolatile(const NonVolatile &in) override;
    uint64_t nonVolatileRevision() const override { return revision_; }

    // For the simulator's user.
    const SlotOutput *slotOutput(uint32_t slot) const;  // nullptr outside 0..7
    void setMac(const std::array<uint8_t, kMacBytes> &mac) {
        mac_ = mac;
        ++revision_;
    }
    const std::array<uint8_t, kMacBytes> &mac() const { return mac_; }
    void setSerialNumber(uint32_t serial) { serial_ = serial; }
    void setKernelVersion(uint32_t version) { kernelVersion_ = version; }
    uint8_t eepromByte(uint32_t block, uint32_t address) const;  // 0xFF outside
    bool setEepromByte(uint32_t block, uint32_t address, uint8_t value);  // false outside
    uint32_t serialNumber() const { return serial_; }
    uint32_t kernelVersion() const { return kernelVersion_; }
    const std::vector<uint8_t> &imageFlash() const { return image_; }
    const std::vector<uint8_t> &registryFlash() const { return registryFlash_; }
    bool watchdogArmed(Watchdog which) const;
    uint32_t softwareEvent() const { return softwareEvent_; }
    uint32_t timeoutType() const { return timeoutType_; }

    // Registry contents: a key (path below the root, "A\\B") and its string values.
    void setRegistryString(uintptr_t root, const std::u16string &key, const std::u16string &name,
                           const std::u16string &value);
    bool removeRegistryKey(uintptr_t root, const std::u16string &key);

private:
    struct Timer {
        bool armed = false;
        uint32_t timeoutMs = 0;
        uint64_t deadlineUs = 0;
    };
    struct RegistryValue {
        std::u16string name;  // as given
        std::u16string text;
    };
    using KeyId = std::pair<uintptr_t, std::u16string>;      // root, folded path
    using Values = std::map<std::u16string, RegistryValue>;  // by folded name

    bool eepromCell(CellCall &call, bool write);
    bool macCell(CellCall &call, bool program);
    bool flashWrite(CellCall &call, std::vector<uint8_t> &area);
    bool flashErase(uint32_t sector, std::vector<uint8_t> &area);
    bool imageByte(CellCall &call, bool write);
    bool arm(Timer &timer, uint32_t timeoutMs);
    Timer &timer(Watchdog which) { return which == Watchdog::Board ? boardTimer_ : osTimer_; }

    Controller *controller_ = nullptr;
    uint64_t nowUs_ = 0;
    std::array<SlotOutput, kSlots> slots_{};
    std::vector<uint8_t> eeprom_;
    std::array<uint8_t, kMacBytes> mac_{
        {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};  // locally administered
    uint32_t serial_ = 0;
    uint32_t kernelVersion_ = 0;
    std::vector<uint8_t> image_;
    std::vector<uint8_t> registryFlash_;
    Timer boardTimer_;
    Timer osTimer_;
    uint32_t timeoutType_ = kTimeoutRestart;
    uint32_t softwareEvent_ = 0;
    std::map<KeyId, Values> registry_;
    std::map<uintptr_t, KeyId> openKeys_;
    static constexpr uintptr_t kFirstHandle = 0x1000;  // unlike any root
    uintptr_t nextHandle_ = kFirstHandle;
    uint64_t revision_ = 0;  // counts changes of the EEPROM, flash areas and MAC
};

}  // namespace kivo::sim
