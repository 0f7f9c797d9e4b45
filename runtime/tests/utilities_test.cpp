// Platform utilities: command-line quoting, system information, debug
// output, the executable's exports and the stack buffer (starting programs,
// the game window and message boxes: utilities_win32_test.cpp and
// utilities_posix_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/memory/stack_buffer.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/system/platform_utilities_command_line.h"
#include "runtime/tests/command_line_cases.h"

namespace utilities_test {
namespace {

using namespace SSystem;
using nbx_test::Arguments;
using nbx_test::kAwkwardArguments;
using nbx_test::kSplitCases;
using nbx_test::SplitCase;

// ---- command lines ----

TEST(CommandLine, SplitsByTheSystemRules) {
    // The Windows tests run the same table against CommandLineToArgvW, so a case added to it has
    // to agree with the system too.
    for (const SplitCase& c : kSplitCases)
        EXPECT_EQ(SplitCommandLineArguments(c.text), c.arguments) << "case: " << c.arguments.size();
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    // Splitting must undo quoting. Each argument is tried alone first, which names the culprit
    // more closely, and then all are joined, which also tests the separators between them.
    for (const std::u16string& argument : kAwkwardArguments) {
        const Arguments one = {argument};
        EXPECT_EQ(SplitCommandLineArguments(QuoteCommandLineArgument(argument)), one);
    }
    EXPECT_EQ(SplitCommandLineArguments(JoinCommandLineArguments(kAwkwardArguments)),
              kAwkwardArguments);
    // Plain arguments stay as they are.
    EXPECT_EQ(QuoteCommandLineArgument(u"plain"), u"plain");
    EXPECT_EQ(QuoteCommandLineArgument(u"a\\b"), u"a\\b");
    // Without the quotes an empty argument would vanish from the joined line and shift the ones
    // after it.
    EXPECT_EQ(QuoteCommandLineArgument(u""), u"\"\"");
    // A backslash just before the closing quote is doubled, or it would escape that quote and the
    // argument would run on. Inside an unquoted argument, as in a\b above, it stays single.
    EXPECT_EQ(QuoteCommandLineArgument(u"a b\\"), u"\"a b\\\\\"");
    EXPECT_EQ(QuoteCommandLineArgument(u"a\"b"), u"\"a\\\"b\"");
}

// ---- system information ----

TEST(SystemInformation, PlatformRecord) {
    SPlatformInfo info;
    // Filling the record with 0xAB first shows every field the call fails to write. The reserved
    // words can be zero afterwards only if they were set.
    std::memset(&info, 0xAB, sizeof info);
    GetPlatformInfo(&info);
    static_assert(sizeof(SPlatformInfo) == 32);
    EXPECT_EQ(info.recordKind, 0x1000000u);
    EXPECT_TRUE(info.platform == kPlatformWindows9x || info.platform == kPlatformWindowsNT ||
                info.platform == kPlatformWindowsNTServer);
    EXPECT_EQ(info.wordBits, 64u);
    EXPECT_NE(info.version, 0u);
    for (u32 word : info.reserved)
        EXPECT_EQ(word, 0u);
}

TEST(SystemInformation, ProcessorFeaturesAndCount) {
    const u32 features = GetProcessorFeatures();
    // Every x86-64 processor has MMX, SSE and SSE2.
    EXPECT_EQ(features & 0x1A, 0x1Au);
    // 0x3A is the required 0x1A plus 0x20, so that one bit may differ between processors and no
    // other bit may be set.
    EXPECT_EQ(features & ~0x3Au, 0u);
    EXPECT_GE(GetProcessorCount(), 1u);
}

TEST(SystemInformation, MemoryStatus) {
    SMemoryStatus status{};
    GetMemoryStatus(&status);
    EXPECT_GT(status.totalPhysical, 0u);
    EXPECT_LE(status.availablePhysical, status.totalPhysical);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LE(status.availableVirtual, status.totalVirtual);
    // A null record must be tolerated. There is no result to check; returning from the call is the
    // test.
    GetMemoryStatus(nullptr);
}

// ---- debug output ----

std::vector<std::string> printed;
// The hook receives nothing but the text, so it has to collect into a variable at namespace level,
// which the test clears before use.
void CapturePrinted(const char* text) {
    printed.emplace_back(text);
}

TEST(DebugOutput, FormatsAndCutsAt4095Characters) {
    const auto hook = nbx::platform::SetDebugOutputHook(CapturePrinted);
    printed.clear();
    DebugPrint("%s %d\n", "value", 42);
    const std::string longText(5000, 'x');
    DebugPrint("%s", longText.c_str());
    // The earlier hook is put back before the first ASSERT, because a fatal failure leaves the
    // test at once and would otherwise keep this hook installed for later tests.
    nbx::platform::SetDebugOutputHook(hook);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], "value 42\n");
    // The 5000 characters arrive as one call cut to 4095. The rest is dropped and not sent in a
    // second piece, which the count of two confirms.
    EXPECT_EQ(printed[1], std::string(4095, 'x'));
}

// ---- exports ----

TEST(ExportedFunction, UnknownNamesFindNothing) {
    EXPECT_EQ(GetExportedFunction(u"nbxNoSuchExportedFunction"), nullptr);
    EXPECT_EQ(GetExportedFunction(nullptr), nullptr);
}

// ---- the stack buffer ----

bool Aligned16(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block) % 16 == 0;
}

TEST(StackBuffer, SmallBlocksAreCarvedSixteenBytesApart) {
    SStackBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "SSystem::SStackBuffer");
    EXPECT_TRUE(buffer.IsKindOf(&SObject::classInfo));
    EXPECT_EQ(buffer.GetPageSize(), 131072u);
    auto* first = static_cast<unsigned char*>(buffer.Allocate(1));
    auto* second = static_cast<unsigned char*>(buffer.Allocate(20));
    auto* third = static_cast<unsigned char*>(buffer.Allocate(16));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Aligned16(first));
    // Sizes are rounded up to a multiple of 16: the 1-byte block takes 16 bytes and the 20-byte
    // block takes 32, so all blocks stay aligned without gaps beyond the rounding.
    EXPECT_EQ(second, first + 16);
    EXPECT_EQ(third, second + 32);
    std::memset(second, 0x5A, 20);
    EXPECT_EQ(buffer.GetPageCount(), 1u);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_FALSE(buffer.SetPageSize(4096));  // too late
}

// SetPageSize is refused once a page exists, whereas SetLaterPageSize may be called at any time
// and leaves the present pages as they are. The limit for large blocks follows it: 3000 is more
// than half of 4096 but less than half of 8192, so no large block is made.
TEST(StackBuffer, LaterPageSizeAppliesToNewPages) {
    SStackBuffer buffer;
    ASSERT_TRUE(buffer.SetPageSize(4096));
    ASSERT_NE(buffer.Allocate(2000), nullptr);
    buffer.SetLaterPageSize(8192);
    ASSERT_NE(buffer.Allocate(3000), nullptr);  // a new page of 8192 bytes
    ASSERT_NE(buffer.Allocate(3000), nullptr);  // fits there; 4096 would not
    EXPECT_EQ(buffer.GetPageCount(), 2u);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    buffer.SetLaterPageSize(1);
    // A size below the minimum is raised to it and not refused.
    EXPECT_EQ(buffer.GetPageSize(), SStackBuffer::kMinimumPageSize);
}

TEST(StackBuffer, LargeRequestsGetTheirOwnBlockAndResetRewinds) {
    SStackBuffer buffer;
    ASSERT_TRUE(buffer.SetPageSize(4096));
    void* first = buffer.Allocate(100);
    // Half of the 4096-byte page is 2048, so 2049 is the smallest request that gets a block of its
    // own.
    auto* large = static_cast<unsigned char*>(buffer.Allocate(2049));
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(Aligned16(large));
    std::memset(large, 1, 2049);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 1u);
    // Exactly half a page still comes from a page.
    auto* half = static_cast<unsigned char*>(buffer.Allocate(2048));
    std::memset(half, 2, 2048);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 1u);
    // Fill several pages; every block is usable in full.
    for (int i = 0; i < 20; ++i) {
        auto* block = static_cast<unsigned char*>(buffer.Allocate(1000));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(Aligned16(block));
        std::memset(block, i, 1000);
    }
    const u32 pages = buffer.GetPageCount();
    // Each 1000-byte block takes 1008 bytes after rounding, so at most four fit into a page of
    // 4096 and twenty need at least five pages.
    EXPECT_GE(pages, 5u);

    EXPECT_EQ(buffer.Reset(), NBX_SUCCESS);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_EQ(buffer.GetPageCount(), pages);  // pages are kept
    // Allocation starts again at the beginning of the first page. Pointers handed out before Reset
    // must no longer be used, since their memory is given out anew.
    EXPECT_EQ(buffer.Allocate(100), first);
}

// AllocateForOverwrite against Allocate (the literal model) on twin
// arenas: the same requests, each block filled at once, give blocks of the
// same bytes at the same places relative to each arena's earlier blocks,
// and the same pages and large blocks, through a Reset too.
TEST(StackBuffer, AllocateForOverwriteMatchesAllocateThenFill) {
    // The sizes lie on both sides of the limits: 2047 to 2050 around half of a 4096-byte page, 15
    // and 16 around the rounding step, and 0 as the empty request.
    const std::size_t sizes[] = {1,    2048, 2049, 16,   5000, 0,    100000, 2047,
                                 4096, 33,   2050, 1000, 1,    3000, 70000,  15};
    for (const u32 pageSize : {64u, 4096u, 131072u}) {
        SStackBuffer model, tried;
        ASSERT_TRUE(model.SetPageSize(pageSize));
        ASSERT_TRUE(tried.SetPageSize(pageSize));
        // The second round runs on the pages kept by Reset, so moving on through existing pages is
        // compared as well as adding new ones.
        for (int round = 0; round < 2; ++round) {
            unsigned char* lastModel = nullptr;
            unsigned char* lastTried = nullptr;
            std::ptrdiff_t lastRounded = 0;
            for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
                const std::size_t size = sizes[i];
                auto* a = static_cast<unsigned char*>(model.Allocate(size));
                auto* b = static_cast<unsigned char*>(tried.AllocateForOverwrite(size));
                ASSERT_NE(a, nullptr);
                ASSERT_NE(b, nullptr);
                EXPECT_TRUE(Aligned16(b)) << pageSize << " " << size;
                // Requests above half a page get a separate block whose address says nothing about
                // the pages. They are left out of the comparison and do not change the last block
                // remembered.
                const bool carved = size <= pageSize / 2;
                // A carved block follows the last one directly in both
                // arenas or in neither (it moved on to another page).
                if (carved && lastModel) {
                    // The arenas lie at different addresses, so only the step from one carved
                    // block to the next can be compared. After a 2048-byte block, for example, the
                    // next must start 2048 bytes on in both arenas or in neither.
                    EXPECT_EQ(b - lastTried == lastRounded, a - lastModel == lastRounded)
                        << pageSize << " " << size;
                }
                if (carved) {
                    lastModel = a;
                    lastTried = b;
                    lastRounded = static_cast<std::ptrdiff_t>((size + 15) & ~std::size_t{15});
                }
                // Nothing is compared before this fill, so the test leaves open what a fresh block
                // from AllocateForOverwrite contains.
                for (std::size_t k = 0; k < size; ++k)
                    a[k] = b[k] = static_cast<unsigned char>(k * 7 + i + round);
                EXPECT_EQ(std::memcmp(a, b, size), 0);
                EXPECT_EQ(tried.GetPageCount(), model.GetPageCount());
                EXPECT_EQ(tried.GetLargeBlockCount(), model.GetLargeBlockCount());
            }
            ASSERT_EQ(model.Reset(), NBX_SUCCESS);
            ASSERT_EQ(tried.Reset(), NBX_SUCCESS);
        }
    }
    SStackBuffer huge;
    // SIZE_MAX cannot be rounded up: adding 15 wraps around to 14, which the mask turns into 0.
    // Such a request must give null and must not be counted as a large block.
    EXPECT_EQ(huge.AllocateForOverwrite(SIZE_MAX), nullptr);
    EXPECT_EQ(huge.GetLargeBlockCount(), 0u);
}

TEST(StackBuffer, ImpossibleRequestsGiveNull) {
    SStackBuffer buffer;
    EXPECT_EQ(buffer.Allocate(SIZE_MAX), nullptr);
    // This size rounds without wrapping, so here it is the memory request itself that has to fail
    // cleanly. The small allocation below shows that the buffer remains usable after both
    // failures.
    EXPECT_EQ(buffer.Allocate(std::size_t{1} << 40), nullptr);
    EXPECT_EQ(buffer.GetLargeBlockCount(), 0u);
    EXPECT_NE(buffer.Allocate(8), nullptr);
    // A tiny page size is raised so that half-page requests always fit.
    SStackBuffer tiny;
    ASSERT_TRUE(tiny.SetPageSize(1));
    EXPECT_EQ(tiny.GetPageSize(), SStackBuffer::kMinimumPageSize);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(Aligned16(tiny.Allocate(32)));
}

}  // namespace
}  // namespace utilities_test
