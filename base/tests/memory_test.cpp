/*
 * Checks processor detection, the floating-point set-up and the fill and move routines against
 * answers worked out separately: CPUID read here, known register values, or plain memset, memcpy
 * and memmove. The processor word is global state that decides which features the routines may
 * use, so both fixtures return to detection in TearDown. Processor tests log hook calls in a
 * global vector. Memory tests mostly work inside patterned margins and compare whole buffers, so a
 * stray write outside the range fails as well.
 */
#include "base/system/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/system/processor.h"
#include "testing/xorshift_random.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// What detection must find, asked of the processor independently.
u32 ExpectedDetectedWord() {
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    u32 word = 0;
    // Leaf 1 holds the feature bits. The call returns 0 when the processor lacks that leaf, and
    // then no feature is expected.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    if (edx & (1u << 23))
        word |= NBX_CPU_MMX;
    // SSE2 and SSE3 are looked at beneath SSE, so a processor without the SSE bit yields at most
    // MMX.
    if (edx & (1u << 25)) {
        word |= NBX_CPU_SSE;
        if (edx & (1u << 26))
            word |= NBX_CPU_SSE2;
        if (ecx & 1u)
            word |= NBX_CPU_SSE3;
    }
    return word;
#else
    return 0;
#endif
}

// The hook is a plain function pointer and can't carry state, so the words it sees go into a
// global.
std::vector<u32> g_hookWords;
void RecordWord() {
    g_hookWords.push_back(vksGetEnabledProcessorType());
}

class ProcessorTest : public testing::Test {
protected:
    void SetUp() override {
        // Emptied before the hook goes in, so that a test's list starts with its own calls.
        g_hookWords.clear();
        nbxSetProcessorChangeHook(RecordWord);
    }
    void TearDown() override {
        // The hook goes first, then 0 brings detection back, so neither the hook nor a forced word
        // reaches the next test.
        nbxSetProcessorChangeHook(nullptr);
        nbxSetProcessorType(0);
    }
};

TEST_F(ProcessorTest, DetectionFindsTheProcessorsFeatures) {
    nbxSetProcessorType(0);
    const u32 word = vksGetEnabledProcessorType();
    EXPECT_EQ(word, ExpectedDetectedWord());
    EXPECT_EQ(word & ~(NBX_CPU_MMX | NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3), 0u);
#if defined(__x86_64__)
    EXPECT_EQ(word & 0x1Au, 0x1Au);  // every x86-64 processor has MMX, SSE and SSE2
#endif
    EXPECT_TRUE(g_hookWords.empty());  // the internal setter does not refill tables
}

TEST_F(ProcessorTest, SwitchesChangeTheWordAndCallTheHookAfterwards) {
    const u32 detected = ExpectedDetectedWord();

    vksEnableProcessorType(NBX_CPU_MMX);
    EXPECT_EQ(vksGetEnabledProcessorType(), NBX_CPU_MMX);

    // A set word is taken as given, even bits no processor reports.
    vksEnableProcessorType(0x8000001Au);
    EXPECT_EQ(vksGetEnabledProcessorType(), 0x8000001Au);

    // Taking SSE out of 0x8000001A clears 0x08 and keeps the rest, the top bit included: the low
    // byte 0x1A becomes 0x12.
    vksDisableProcessorType(NBX_CPU_SSE);
    EXPECT_EQ(vksGetEnabledProcessorType(), 0x80000012u);

    // Zero isn't stored as an empty word; it asks for detection again.
    vksEnableProcessorType(0);
    EXPECT_EQ(vksGetEnabledProcessorType(), detected);

    vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
    EXPECT_EQ(vksGetEnabledProcessorType(), detected & NBX_CPU_MMX);

    // The hook runs once per call and sees the new word.
    const std::vector<u32> expected = {NBX_CPU_MMX, 0x8000001Au, 0x80000012u, detected,
                                       detected & NBX_CPU_MMX};
    EXPECT_EQ(g_hookWords, expected);
}

// The library's set-up and the one every render worker runs first.
TEST_F(ProcessorTest, FloatingPointSetUpRoundsToNearest) {
#if defined(__x86_64__)
    // The rounding mode is spoiled in both the SSE and the x87 unit first, so a set-up that does
    // nothing can't pass.
    for (void (*setUp)() : {nbxInitializeFPU, e3dInitializeThreadFPU}) {
        nbxSetProcessorType(0);
        unsigned csr = 0;
        __asm__ __volatile__("stmxcsr %0" : "=m"(csr));
        // Bits 13 and 14 of MXCSR select the rounding mode; both clear means nearest, which is
        // what the set-up must leave.
        unsigned changed = (csr & ~0x6000u) | 0x6000u;  // round toward zero
        __asm__ __volatile__("ldmxcsr %0" : : "m"(changed));
        u16 x87 = 0x0C7F;  // round toward zero, 64-bit precision
        __asm__ __volatile__("fldcw %0" : : "m"(x87));

        setUp();

        unsigned after = 0;
        __asm__ __volatile__("stmxcsr %0" : "=m"(after));
        EXPECT_EQ(after & 0x6000u, 0u);
        EXPECT_EQ(after & ~0x6000u, changed & ~0x6000u);  // other bits stay
        u16 control = 0;
        __asm__ __volatile__("fnstcw %0" : "=m"(control));
        EXPECT_EQ(control, 0x037F);  // all masked, 64-bit precision, nearest

        // Without SSE in the word the SSE register is left alone.
        vksEnableProcessorType(NBX_CPU_MMX);
        __asm__ __volatile__("ldmxcsr %0" : : "m"(changed));
        setUp();
        __asm__ __volatile__("stmxcsr %0" : "=m"(after));
        EXPECT_EQ(after, changed);
        // Puts back the MXCSR saved at the top, since the check above has just left it rounding
        // toward zero.
        __asm__ __volatile__("ldmxcsr %0" : : "m"(csr));
    }
#else
    GTEST_SKIP() << "x86-64 only";
#endif
}

// ---- fill and move ----

// The parameter is the feature bits taken away from the detected word, so
// that the routines run with SSE, with MMX only and with nothing at all.
class MemoryTest : public testing::TestWithParam<u32> {
protected:
    void SetUp() override {
        // Detection comes first because the disable call takes bits from the current word, which
        // must be the full one.
        nbxSetProcessorType(0);
        vksDisableProcessorType(GetParam());
    }
    void TearDown() override { nbxSetProcessorType(0); }
};

// Sizes on and beside powers of two, where block loops and their tails meet. 0 checks that nothing
// is touched.
constexpr std::size_t kCounts[] = {0,  1,   2,   3,   4,   7,   8,   9,   15,  16,  17,   31,  32,
                                   33, 127, 128, 129, 143, 255, 256, 511, 512, 513, 1000, 4099};
// Bytes kept on either side of the target range to show writes that stray outside it.
constexpr std::size_t kGuard = 64;

std::vector<unsigned char> Pattern(std::size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    nbx_test::Random random(seed * 2654435761u + 1);
    for (auto& b : v)
        b = static_cast<unsigned char>(random.Next() >> 16);
    return v;
}

TEST_P(MemoryTest, FillSetsExactlyTheCountAtEveryAlignment) {
    for (std::size_t count : kCounts) {
        for (std::size_t align = 0; align < 16; ++align) {
            std::vector<unsigned char> buffer = Pattern(count + 2 * kGuard + 16, 7);
            std::vector<unsigned char> expected = buffer;
            // Rounds the vector's address up to a multiple of 16, then adds the margin and the
            // wanted misalignment. If the address is 8 past a multiple, align 3 gives 8 + 64 + 3 =
            // 75, and 8 + 75 = 83 is 3 past a multiple of 16. The sum is at most 94, which leaves
            // at least 50 guard bytes behind the range.
            const std::size_t base =
                (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16 + kGuard + align;
            std::memset(expected.data() + base, 0xA5, count);
            nbxFillMemory(buffer.data() + base, 0x3A5, count);  // only the low byte counts
            ASSERT_EQ(buffer, expected) << "count " << count << " align " << align;
        }
    }
}

TEST_P(MemoryTest, MoveCopiesEveryAlignmentPair) {
    for (std::size_t count : kCounts) {
        for (std::size_t srcAlign = 0; srcAlign < 16; ++srcAlign) {
            for (std::size_t dstAlign = 0; dstAlign < 16; ++dstAlign) {
                // The 32 spare bytes cover the largest start: 15 of rounding plus 15 of
                // misalignment.
                std::vector<unsigned char> source = Pattern(count + 32, 3);
                // A seed other than the source's, so that a byte left uncopied is likely to differ
                // from the expected one.
                std::vector<unsigned char> dest = Pattern(count + 2 * kGuard + 16, 5);
                std::vector<unsigned char> expected = dest;
                const std::size_t s =
                    (16 - reinterpret_cast<std::uintptr_t>(source.data()) % 16) % 16 + srcAlign;
                const std::size_t d =
                    (16 - reinterpret_cast<std::uintptr_t>(dest.data()) % 16) % 16 + kGuard +
                    dstAlign;
                if (count)
                    std::memcpy(expected.data() + d, source.data() + s, count);
                nbxMoveMemory(dest.data() + d, source.data() + s, count);
                ASSERT_EQ(dest, expected)
                    << "count " << count << " src " << srcAlign << " dst " << dstAlign;
            }
        }
    }
}

// Overlapping moves must give what a move through a temporary copy gives.
TEST_P(MemoryTest, OverlappingMovesMatchACopyThroughATemporary) {
    const std::ptrdiff_t shifts[] = {1, -1, 3, -3, 15, -15, 16, -16, 17, -17, 64, -64, 129, -129};
    const std::size_t counts[] = {1, 2, 15, 127, 128, 129, 1000, 4096, 70001};
    for (std::size_t count : counts) {
        for (std::ptrdiff_t shift : shifts) {
            for (std::size_t align : {0u, 1u, 7u, 8u, 13u}) {
                // The 160 bytes on each side exceed the largest shift of 129, so the destination
                // stays inside the buffer: at shift -129 and align 0 it starts at index 31.
                std::vector<unsigned char> buffer = Pattern(count + 2 * 160 + 16, 11);
                std::vector<unsigned char> expected = buffer;
                unsigned char* src = buffer.data() + 160 + align;
                unsigned char* dst = src + shift;
                // Taken before the move, which may overwrite part of the source.
                std::vector<unsigned char> temporary(src, src + count);
                std::memcpy(expected.data() + (dst - buffer.data()), temporary.data(), count);
                nbxMoveMemory(dst, src, count);
                ASSERT_EQ(buffer, expected)
                    << "count " << count << " shift " << shift << " align " << align;
            }
        }
    }
}

TEST_P(MemoryTest, MoveOntoItselfAndEmptyCallsChangeNothing) {
    std::vector<unsigned char> buffer = Pattern(300, 13);
    const std::vector<unsigned char> before = buffer;
    nbxMoveMemory(buffer.data() + 5, buffer.data() + 5, 200);
    nbxMoveMemory(buffer.data(), buffer.data() + 9, 0);
    nbxFillMemory(buffer.data(), 0, 0);
    EXPECT_EQ(buffer, before);
    // Null pointers are fine with nothing to do.
    nbxMoveMemory(nullptr, nullptr, 0);
    nbxFillMemory(nullptr, 0xFF, 0);
}

TEST_P(MemoryTest, LargeBlocks) {
    const std::size_t n = (4u << 20) + 37;
    std::vector<unsigned char> source = Pattern(n + 16, 17);
    std::vector<unsigned char> dest(n + 16, 0x11);
    // The two sides are misaligned differently. Bytes 2 and n + 3 lie right beside the moved range
    // and must keep 0x11.
    nbxMoveMemory(dest.data() + 3, source.data() + 5, n);
    EXPECT_EQ(std::memcmp(dest.data() + 3, source.data() + 5, n), 0);
    EXPECT_EQ(dest[2], 0x11);
    EXPECT_EQ(dest[n + 3], 0x11);
    nbxFillMemory(dest.data() + 1, 0x5C, n);
    EXPECT_EQ(dest[0], 0x11);
    // The fill ends at index n, so n + 1 still comes from the move: it is byte n - 2 of the block,
    // read from source index 5 + n - 2 = n + 3.
    EXPECT_EQ(dest[n + 1], source[n + 3]);  // still the moved byte
    for (std::size_t i = 1; i <= n; ++i)
        ASSERT_EQ(dest[i], 0x5C) << i;
    // A large overlapping move downwards and back upwards.
    std::vector<unsigned char> overlap = Pattern(n + 1024, 19);
    std::vector<unsigned char> expected = overlap;
    // These ranges overlap, so the reference is memmove: first down by 999 bytes, then up by 997,
    // starting from the first result.
    std::memmove(expected.data() + 1, expected.data() + 1000, n);
    nbxMoveMemory(overlap.data() + 1, overlap.data() + 1000, n);
    EXPECT_EQ(overlap, expected);
    std::memmove(expected.data() + 999, expected.data() + 2, n);
    nbxMoveMemory(overlap.data() + 999, overlap.data() + 2, n);
    EXPECT_EQ(overlap, expected);
}

constexpr u32 kAllSse = NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3;
INSTANTIATE_TEST_SUITE_P(FeatureWords, MemoryTest, testing::Values(0u, kAllSse, ~0u),
                         [](const testing::TestParamInfo<u32>& info) {
                             // GoogleTest makes these part of the test names, so they must be
                             // distinct and free of spaces and punctuation.
                             return info.param == 0         ? std::string("Detected")
                                    : info.param == kAllSse ? std::string("MmxOnly")
                                                            : std::string("NoFeatures");
                         });

}  // namespace
