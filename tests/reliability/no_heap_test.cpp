// The library allocates no heap memory: every allocation of this program is
// counted while a library call runs, and the simulated controller behind the
// library is shielded (its entries stop the count while the simulator works,
// since the simulator may allocate: traces, strings, models).
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KivoSDK.h"
#include "analog_input_6253a.h"
#include "analog_output_6361.h"
#include "board_services.h"
#include "controller.h"
#include "counter_6472.h"
#include "digital_module.h"
#include "encoder_6535.h"
#include "motion_card_6546.h"
#include "scripted_module.h"

namespace {

// Off by default, so what the test framework and the test set-up allocate is not counted. Constant
// initialization makes both atomics ready before any dynamic initializer can reach operator new.
std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

// Runs inside the replaced operator new and, on glibc, inside malloc itself, so it must not
// allocate: that would recurse. Relaxed order is enough because the count publishes no other data.
// The flag is shared by all threads, so an allocation on another thread counts as well.
void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

// A request for 0 bytes becomes 1, since malloc(0) may return null while operator new has to
// return a real pointer or throw. Where malloc is replaced too, one new is noted twice, here and
// in malloc, so the tests compare the count with zero or with "at least 1" and not with an exact
// number.
void *allocate(std::size_t size) {
    noteAllocation();
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

#ifdef _WIN32
// The Windows C runtime has no aligned_alloc; its aligned blocks have a free of their own.
void *alignedBlock(std::size_t a, std::size_t size) { return _aligned_malloc(size, a); }
// Blocks from _aligned_malloc may not go to free, which is why the aligned deletes have their own
// path.
void freeAligned(void *p) { _aligned_free(p); }
#else
void *alignedBlock(std::size_t a, std::size_t size) {
    // C11 aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
    // up: 100 bytes at alignment 64 give (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(a, (size + a - 1) / a * a);
}
void freeAligned(void *p) { std::free(p); }
#endif

// Serves the forms of new for over-aligned types. What it returns has to be released with
// freeAligned, not with plain free.
void *allocateAligned(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    if (void *p = alignedBlock(static_cast<std::size_t>(alignment), size)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every replaceable form of operator new counts; the deletes only free.
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
// Cannot go through allocate(), which throws: leaving a noexcept function by an exception ends the
// program. A failed malloc is passed on as null, as callers of the nothrow form expect.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    noteAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void *operator new(std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
void *operator new[](std::size_t size, std::align_val_t alignment) { return allocateAligned(size, alignment); }
// These pair with the malloc in allocate() and in the nothrow forms. If the source of the memory
// changes there, it has to change here as well. The sized forms ignore the size, which free does
// not need.
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
// The aligned forms must stay apart from the plain ones: on Windows their blocks come from a
// different allocator. Elsewhere freeAligned is just free.
void operator delete(void *p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void *p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }

// The C allocator too, where no sanitizer owns it: glibc's own entries behind.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KIVO_SANITIZED_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Clang reports its sanitizers through __has_feature, GCC through the macros above. The test sits
// in a nested #if because a preprocessor without __has_feature could not parse the call, even
// behind a defined() check in the same condition.
#define KIVO_SANITIZED_ALLOCATOR 1
#endif
#endif
#if !defined(KIVO_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
extern "C" {
// Declared by hand because the replacements below need a way to glibc's allocator that does not
// lead back to themselves; calling malloc from malloc would never end.
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);

// A definition in the program takes the place of glibc's, so direct C allocations by the library
// are seen, not just operator new. free is left alone: it accepts blocks from the __libc_ entries.
void *malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
// Notes each call, also one that shrinks a block or leaves it where it is, so any use of realloc
// during a counted call fails the family.
void *realloc(void *p, std::size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
}
// Tells the last test that a bare malloc is counted in this build. Without it, allocations are
// seen through operator new alone.
#define KIVO_COUNTS_MALLOC 1
#endif

namespace {

// Counting is on while it lives (the library call); the shield turns it off
// again for the time the simulator runs.
class Counted {
public:
    // Clears the count before switching it on, so a new scope starts from zero. Two of these must
    // not overlap: the second would wipe what the first had counted.
    Counted() {
        allocations = 0;
        counting = true;
    }
    // Also covers a scope left early, so counting cannot leak into the framework's work or into
    // the next test.
    ~Counted() { counting = false; }
    // Switches off before reading. Called as the argument of an EXPECT, it ends the counting
    // before the framework builds a failure message, which allocates. The value stays readable
    // until the next Counted starts.
    uint64_t stop() {
        counting = false;
        return allocations.load();
    }
};

class Uncounted {
public:
    // Remembers the earlier state instead of assuming that counting was on. Simulator entries
    // reached during set-up therefore leave it off, and with nested pauses the inner one restores
    // false and the outer one restores true.
    Uncounted() : saved_(counting.exchange(false)) {}
    ~Uncounted() { counting = saved_; }

private:
    bool saved_;
};

// The controller's platform table behind entries that stop the count.
struct Shield {
    // Static because the entries below are lambdas without captures, as conversion to plain
    // function pointers requires; they have no other way to reach the wrapped table. It must be
    // filled before the library makes its first call.
    static KivoPlatform inner;

    static KivoPlatform table() {
        // The context is not set here: each entry ignores its first argument and hands
        // inner.context to the simulator instead.
        KivoPlatform t{};
        t.ioControl = [](void *, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
            // Lives until the entry returns, so the whole simulator call, including the making of
            // its return value, falls inside the pause. Every entry in this table needs such a
            // guard, or the simulator's allocations would be charged to the library.
            Uncounted off;
            return inner.ioControl(inner.context, code, in, inSize, out, outSize, returned);
        };
        t.afterRequest = [](void *, uint32_t argument) {
            Uncounted off;
            inner.afterRequest(inner.context, argument);
        };
        t.sleep = [](void *, uint32_t ms) {
            Uncounted off;
            inner.sleep(inner.context, ms);
        };
        t.tickCount = [](void *) {
            Uncounted off;
            return inner.tickCount(inner.context);
        };
        // The pause starts when the finished line is handed over, so the work the library does to
        // format the text is still counted.
        t.debugPrint = [](void *, const char16_t *line) {
            Uncounted off;
            inner.debugPrint(inner.context, line);
        };
        t.regOpenKey = [](void *, uintptr_t root, const char16_t *subKey, uint32_t options,
                          uint32_t access, uintptr_t *key) {
            Uncounted off;
            return inner.regOpenKey(inner.context, root, subKey, options, access, key);
        };
        t.regQueryValue = [](void *, uintptr_t key, const char16_t *name, uint32_t *type,
                             uint8_t *data, uint32_t *size) {
            Uncounted off;
            return inner.regQueryValue(inner.context, key, name, type, data, size);
        };
        t.regCloseKey = [](void *, uintptr_t key) {
            Uncounted off;
            return inner.regCloseKey(inner.context, key);
        };
        t.messageBox = [](void *, const char16_t *text, const char16_t *caption, uint32_t style) {
            Uncounted off;
            return inner.messageBox(inner.context, text, caption, style);
        };
        return t;
    }
};

KivoPlatform Shield::inner{};

// One family: what goes into the slot (the simulator's side, not counted), and
// the library calls of the family, all counted, set-up calls included.
struct Family {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits
    // and underscores.
    const char *name;
    std::function<void(kivo::sim::Controller &)> insert;
    // The bodies run while counting is on, so they must keep to stack storage themselves: a
    // std::string or a vector used as a buffer here would fail the test although the library
    // allocated nothing.
    std::function<void()> calls;
};

// The framework finds this by argument-dependent lookup, so it must stay in the namespace of
// Family. Without it a parameter would be printed as raw bytes.
void PrintTo(const Family &family, std::ostream *os) { *os << family.name; }

kivo::sim::ScriptedModule &scripted(kivo::sim::Controller &sim, uint8_t identification) {
    return sim.insert<kivo::sim::ScriptedModule>(identification);
}

// Return values are mostly dropped, as allocation is what is tested here and not results. The
// order inside a family matters, since later calls rely on the set-up made by earlier ones.
std::vector<Family> families() {
    return {
        {"port_access",
         [](kivo::sim::Controller &sim) { scripted(sim, 0x33); },
         [] {
             IoReadByte(0xBCA00006u);
             IoWriteByte(0xBCA00002u, 0x1A5);
             AutoScan(3, 7, 0x101);
             fnKivoSDK();
         }},
        {"slots_and_identification",
         [](kivo::sim::Controller &sim) { scripted(sim, 97); },
         [] {
             char text[16];
             GetSlotAddr(1);
             GetModuleType(1);
             GetModuleType(9);
             GetNameOfModule(1, text);
             GetNameOfModuleEx(2, text, sizeof text);
             ChangeSlotTo53M(3);
         }},
        {"digital_io",
         [](kivo::sim::Controller &sim) {
             sim.installBoard<kivo::sim::BoardServices>();
             sim.insert<kivo::sim::DigitalModule>();
         },
         [] {
             GetDIOData32(1);
             WriteDIOData32(1, 0x5A);
             ShowLED16(1, 0x1234);
             ShowLED32(1, 0x12345678);
             DI_8(1);
             DI_16(1);
             DI_32(1);
             DO_8(1, 0x01);
             DO_16(1, 0x0102);
             DO_32(1, 0x01020304);
             DIO_DO_8(1, 0x0F);
             DIO_DO_16(1, 0x00F0);
             DO_8_RB(1);
             DO_16_RB(1);
             DO_32_RB(1);
             DIO_DO_8_RB(1);
             DIO_DO_16_RB(1);
             DO_8_BW(1, 3, 1);
             DO_16_BW(1, 12, 0);
             DO_32_BW(1, 40, 1);  // a bit beyond the width: the message box
             DIO_DO_8_BW(1, 2, 1);
             DIO_DO_16_BW(1, 9, 1);
             DI_8_BW(1, 1);
             DI_16_BW(1, 15);
             DI_32_BW(1, 31);
         }},
        {"board_services",
         [](kivo::sim::Controller &sim) { sim.installBoard<kivo::sim::BoardServices>(); },
         [] {
             uint8_t mac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
             uint8_t bytes[8] = {};
             uint32_t word = 0;
             uint8_t data[5] = {'h', 'e', 'l', 'l', 'o'};
             char16_t text[100] = {};
             EnableWDT(1000);
             WatchDogReset();
             DisableWDT();
             EnableOSWDT(1000);
             DisableOSWDT();
             WatchDogSWEven();
             ClearWDTSWEven();
             WatchDogTimeOutType(1);
             WriteEEP(3, 0x44, 0xC7);
             ReadEEP(3, 0x44);
             ProgramMAC(6, mac);
             ReadMAC(0, bytes);
             GetSystemSerialNumber(&word);
             GetKernelVersion(&word);
             GetFlashSize_Img(&word);
             FlashWriteString_Img(0x20, 5, data, sizeof data);
             FlashWriteString_Reg(0, 5, data, sizeof data);
             // The calls above used word for their own results, so the input is set again. The
             // write below packs the same 0x21 above the data byte: 0x2100 | 0x45 ('E') = 0x2145.
             word = 0x21;
             READ_BYTE_Img(&word);
             WRITE_BYTE_Img((0x21u << 8) | 'E');
             FlashErase_Img(0);
             FlashErase_Reg(0);
             GetOSversion(text);
             GetOSversionEx(text, 10);
             GetSDKversion(text);
             GetSDKversionEx(text, 5);
             GetTimeTicks();
             reboot();
         }},
        {"encoder",
         [](kivo::sim::Controller &sim) {
             auto &encoder = sim.insert<kivo::sim::Encoder6535>();
             encoder.setSpeed(1, 1000);
         },
         [] {
             i6535_REGISTRATION(0, 1);
             i6535_INIT_CARD(0, 0x00, 0x00, 0x00);
             i6535_GET_ENCODER(0, 1);
             i6535_RESET_ENCODER(0, 2);
             i6535_GET_INDEX(0);
             i6535_ENCODER32_ISR(0);
             i6535_RESET_ENCODER32(0, 3);
             i6535_GET_ENCODER32(0, 1);
         }},
        {"analog_input",
         [](kivo::sim::Controller &sim) {
             sim.insert<kivo::sim::AnalogInput6253A>().setVolts(2, 1.25);
         },
         [] {
             int32_t codes[16] = {};
             float volts[16] = {};
             // Set-up and channel selection come before the conversions: a conversion without a
             // selection makes no port access and would leave its real path uncounted.
             Init_6253A(1);
             Set_6253A_Channel_Gain_Mode(1, 2, 1, 0);
             Set_6253A_LED(1, 0x1234);
             Get_AD_HValue();
             Get_AD_FValue(1);
             Get_AD_IValue();
             I6253A_AD_POLLING(1, 2, 0, 16, codes);
             HEX_TO_FLOAT(codes[0], 1, 0);
             ARRAY_HEX_TO_FLOAT_ALL(codes, volts, 1, 0, 16);
         }},
        {"analog_output",
         [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::AnalogOutput6361>(); },
         [] {
             I6361_Initial(1);
             I6361_VoltageOut(1, 0, 2.5f);
             I6361_CurrentOut(1, 1, 12.0f);
             I6361_VoltageHexOut(1, 2, 0x1000);
             I6361_CurrentHexOut(1, 3, 0x2000);
             I6361_VoltageOutReadBack(1, 0);
             I6361_CurrentOutReadBack(1, 1);
             I6361_VoltageHexOutReadBack(1, 2);
             I6361_CurrentHexOutReadBack(1, 3);
         }},
        {"counter",
         [](kivo::sim::Controller &sim) {
             auto &counter = sim.insert<kivo::sim::Counter6472>();
             counter.setFrequency(0, 10000.0);
             counter.setFrequency(2, 500.0);
         },
         [] {
             uint16_t word = 0;
             uint16_t high = 0;
             uint32_t count = 0;
             uint32_t first = 0;
             uint32_t second = 0;
             int16_t t0 = 0, c0 = 0, t1 = 0, c1 = 0, t2 = 0, c2 = 0;
             float hz = 0;
             i6472_InitDriver(1);
             i6472_SetChannelMode(1, 0, 0x02);
             i6472_SetChannelMode(1, 2, 0x00);
             i6472_ReadChannelMode(1, 0, &word);
             i6472_Set6472XorRegister(1, 0x00);
             i6472_ReadXorRegister(1, &word);
             i6472_SetLowPassUs(1, 1, 1000);
             i6472_ReadLowPassUs(1, 1, &word);
             i6472_ReadDiXor(1, &word);
             i6472_ReadDiXorLp(1, &word);
             i6472_ClrCnt(1, 2);
             i6472_ReadCntUp(1, 2, &count, &high);
             i6472_ReadCntUpDown(1, 1, &count, &high);
             i6472_ReadCntAndT(1, 0, &word, &second, &first);
             i6472_SetFreqConfiguration(1, 330, 10, 2000, 2, 50, 100);
             i6472_ReadFreqConfiguration(1, &t0, &c0, &t1, &c1, &t2, &c2);
             // The scan comes back to a channel every eight calls, so 64 calls visit each one
             // eight times before the frequency is read.
             for (int call = 0; call < 64; ++call) i6472_AutoScan();
             i6472_ReadFreq(1, 0, &hz);
         }},
        {"counter_eeprom",
         [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::Counter6472>(); },
         [] {
             uint16_t high = 0;
             uint16_t low = 0;
             i6472_InitDriver(1);
             i6472_EepWriteEnable(1);
             i6472_EepWriteWord(1, 5, 0x12, 0x34);
             i6472_EepReadWord(1, 5, &high, &low);
             i6472_EepWriteDisable(1);
         }},
        {"motion_commands",
         [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::MotionCard6546>(); },
         [] {
             // Has to come first: an unregistered card is refused without a port access, and the
             // commands below would then pass without having done their work.
             i6546_REGISTRATION(0, 1);
             i6546_SET_VAR(0, 10, 2, 10, 200);
             i6546_SET_DEFDIR(0, 0, 1);
             i6546_SET_MODE(0, 0, 0);
             i6546_SET_SERVO_ON(0, 1, 1);
             i6546_SET_NC(0, 0);
             i6546_HSP_PULSE_MOVE(0, 1, 500);
             i6546_LSP_PULSE_MOVE(0, 2, -200);
             i6546_WAIT_X(0);
             i6546_LSP_MOVE(0, 0, 2);
             i6546_SLOW_STOP(0, 2);
             i6546_WAIT_Y(0);
             i6546_HSP_MOVE(0, 1, 1);
             i6546_SLOW_DOWN(0, 1);
             i6546_STOP_X(0);
             i6546_CSP_MOVE(0, 0, 2, 300);
             i6546_STOP_Y(0);
             i6546_LSP_ORG(0, 0, 1);
             i6546_HSP_ORG(0, 1, 2);
             i6546_HSD_ORG(0, 0, 1);
             i6546_IS_X_STOP(0);
             i6546_IS_Y_STOP(0);
             i6546_LIMIT_X(0);
             i6546_LIMIT_Y(0);
             i6546_reset_fifo(0);
             i6546_STOP_ALL(0);
             i6546_EMG_STOP(0);
             i6546_RESET_SYSTEM(0);
         }},
        {"interpolation",
         [](kivo::sim::Controller &sim) { sim.insert<kivo::sim::MotionCard6546>(); },
         [] {
             i6546_REGISTRATION(0, 1);
             i6546_INTP_PULSE(0, -5, 300);
             i6546_INTP_LINE(0, -1, 0x7FFFF);
             i6546_INTP_LINE02(0, 300, -400, 100, 0);
             // Polls until the interpolation reports 0, so the next one is not started over a
             // running one. The test would hang here if that value never came.
             while (i6546_INTP_STOP() != 0) {
             }
             i6546_INTP_CIRCLE02(0, 100, 0, 1, 50, 1);
             while (i6546_INTP_STOP() != 0) {
             }
             i6546_INTP_ARC02(0, 2000, 0, 1500, 0, 50, 1);
             i6546_GET_CARD(0);
             while (i6546_INTP_STOP() != 0) {
             }
             i6546_LINE_CORE(0, 50, 0, 10, 1);
             i6546_LINE_CORE(0, 50, 0, 10, 1);
             i6546_INTP_PROFILE(0);
             i6546_INTP_PROFILE_CSPD(10);
             i6546_CIRCLE_CORE(0, 30, 0, 0, 10, 1);
             i6546_CIRCLE_CORE(0, 30, 0, 0, 10, 1);
             i6546_ARC_CORE(0, 40, 0, 30, 1, 10, 1);
             i6546_ARC_CORE(0, 40, 0, 30, 1, 10, 1);
             intp_state_machine();
         }},
    };
}

class NoHeap : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        // The real table is saved before the shielded one is installed, since the shield's entries
        // call through it at once. Everything in SetUp runs uncounted, so inserting modules may
        // allocate.
        Shield::inner = sim.platform();
        const KivoPlatform table = Shield::table();
        KivoSetPlatform(&table);
        GetParam().insert(sim);
    }
    // Detaches the library while the controller still exists; the fixture, and sim with it, is
    // destroyed after this.
    void TearDown() override { KivoSetPlatform(nullptr); }

    kivo::sim::Controller sim;
};

TEST_P(NoHeap, the_calls_of_the_family_allocate_nothing) {
    const uint64_t before = sim.trace().recorded();
    Counted counted;
    GetParam().calls();
    EXPECT_EQ(counted.stop(), 0u);
    // Guards against an empty success: calls that were refused early or never reached the platform
    // would also allocate nothing. It stands after stop(), so its own message is not counted.
    EXPECT_GT(sim.trace().recorded(), before) << "the calls reached the simulator";
}

// The family's name completes the test name, for example
// EveryFamily/NoHeap.the_calls_of_the_family_allocate_nothing/port_access.
INSTANTIATE_TEST_SUITE_P(EveryFamily, NoHeap, ::testing::ValuesIn(families()),
                         [](const ::testing::TestParamInfo<Family> &info) { return info.param.name; });

// The count is not blind: an allocation inside a counted call is seen, one
// inside the shielded simulator is not.
TEST(NoHeapCount, an_allocation_while_counting_is_seen_and_one_behind_the_shield_is_not) {
    {
        Counted counted;
        std::string text(100, 'x');  // beyond the short-string buffer
        EXPECT_GE(counted.stop(), 1u);
    }
    {
        Counted counted;
        {
            // Stands in for a shielded entry. The vector would add at least 1 to the count without
            // it, and counting is on again by the time stop() is called.
            Uncounted off;
            std::vector<int> simulatorSide(100);
        }
        EXPECT_EQ(counted.stop(), 0u);
    }
#ifdef KIVO_COUNTS_MALLOC
    {
        Counted counted;
        // Bypasses operator new, so the count can rise only through the replaced malloc.
        void *block = std::malloc(64);
        EXPECT_GE(counted.stop(), 1u);
        std::free(block);
    }
#endif
}

}  // namespace
