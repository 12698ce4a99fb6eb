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
#include "controller.h"
#include "encoder_6535.h"
#include "scripted_module.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<uint64_t> allocations{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

void *allocate(std::size_t size) {
    noteAllocation();
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

void *allocateAligned(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    const std::size_t a = static_cast<std::size_t>(alignment);
    if (void *p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every replaceable form of operator new counts; the deletes only free.
void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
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
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

// The C allocator too, where no sanitizer owns it: glibc's own entries behind.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(__GLIBC__)
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);

void *malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void *calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void *realloc(void *p, std::size_t size) {
    noteAllocation();
    return __libc_realloc(p, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
}
#define KIVO_COUNTS_MALLOC 1
#endif

namespace {

// Counting is on while it lives (the library call); the shield turns it off
// again for the time the simulator runs.
class Counted {
public:
    Counted() {
        allocations = 0;
        counting = true;
    }
    ~Counted() { counting = false; }
    uint64_t stop() {
        counting = false;
        return allocations.load();
    }
};

class Uncounted {
public:
    Uncounted() : saved_(counting.exchange(false)) {}
    ~Uncounted() { counting = saved_; }

private:
    bool saved_;
};

// The controller's platform table behind entries that stop the count.
struct Shield {
    static KivoPlatform inner;

    static KivoPlatform table() {
        KivoPlatform t{};
        t.ioControl = [](void *, uint32_t code, void *in, uint32_t inSize, void *out,
                         uint32_t outSize, uint32_t *returned) {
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
    const char *name;
    std::function<void(kivo::sim::Controller &)> insert;
    std::function<void()> calls;
};

void PrintTo(const Family &family, std::ostream *os) { *os << family.name; }

kivo::sim::ScriptedModule &scripted(kivo::sim::Controller &sim, uint8_t identification) {
    return sim.insert<kivo::sim::ScriptedModule>(identification);
}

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
        {"motion_card",
         [](kivo::sim::Controller &sim) { scripted(sim, 14).set(2, 0x40); },
         [] { i6546_REGISTRATION(0, 1); }},
    };
}

class NoHeap : public ::testing::TestWithParam<Family> {
protected:
    void SetUp() override {
        Shield::inner = sim.platform();
        const KivoPlatform table = Shield::table();
        KivoSetPlatform(&table);
        GetParam().insert(sim);
    }
    void TearDown() override { KivoSetPlatform(nullptr); }

    kivo::sim::Controller sim;
};

TEST_P(NoHeap, the_calls_of_the_family_allocate_nothing) {
    const uint64_t before = sim.trace().recorded();
    Counted counted;
    GetParam().calls();
    EXPECT_EQ(counted.stop(), 0u);
    EXPECT_GT(sim.trace().recorded(), before) << "the calls reached the simulator";
}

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
            Uncounted off;
            std::vector<int> simulatorSide(100);
        }
        EXPECT_EQ(counted.stop(), 0u);
    }
#ifdef KIVO_COUNTS_MALLOC
    {
        Counted counted;
        void *block = std::malloc(64);
        EXPECT_GE(counted.stop(), 1u);
        std::free(block);
    }
#endif
}

}  // namespace
