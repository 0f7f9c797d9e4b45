#include "base/system/memory_dump.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/tests/guarded_page.h"
#include "testing/memory_file_object.h"

namespace {

std::string AddressField(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llXH : ",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

const std::string kHexLine0 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ";

TEST(MemoryDumpTest, LinesShowHexBytesAndCharacters) {
    alignas(16) unsigned char data[48];
    for (int i = 0; i < 16; ++i)
        data[i] = static_cast<unsigned char>(i);  // all controls
    std::memcpy(data + 16, "ABCDEFGHIJKLMNO ", 16);
    const unsigned char high[16] = {0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF, 'a',  'z',
                                    '0',  '9',  '~',  '.',  ':',  0x00, 0x0D, 0x0A};
    std::memcpy(data + 32, high, 16);

    nbx_test::MemoryFileObject file;
    nbxWriteMemoryDump(file, data, "RAX+0000H", 0, 48);

    std::string expected = "        RAX+0000H : " + kHexLine0 + "    ................ \r\n";
    expected += AddressField(data + 16) +
                "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 20     ABCDEFGHIJKLMNO  \r\n";
    // Only bytes below 0x20 become dots; everything else is written as it is.
    expected += AddressField(data + 32) + "1F 20 7E 7F 80 FF 61 7A 30 39 7E 2E 3A 00 0D 0A     " +
                std::string(
                    ". ~\x7F\x80\xFF"
                    "az09~.:...") +
                " \r\n";
    expected += "\r\n\r\n";
    EXPECT_EQ(file.Text(), expected);
}

TEST(MemoryDumpTest, OffsetsAroundTheLabelLine) {
    alignas(16) unsigned char data[96] = {};
    const unsigned char* origin = data + 48;
    struct Case {
        i32 start, end;
        std::vector<int> lineOffsets;  // INT_MIN marks the label line
    } cases[] = {
        {-32, 16, {-32, -16, INT_MIN}},
        {-8, 24, {-8, 8}},  // never at offset 0: no label
        {0, 1, {INT_MIN}},  // a partial step still makes a whole line
        {16, 16, {}},       // empty range
        {32, -16, {}},      // reversed range
        {-48, 48, {-48, -32, -16, INT_MIN, 16, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << ".." << c.end);
        nbx_test::MemoryFileObject file;
        nbxWriteMemoryDump(file, origin, "EIP+0000H", c.start, c.end);
        std::string expected;
        for (int offset : c.lineOffsets) {
            if (offset == INT_MIN) {
                expected += "        EIP+0000H : ";
            } else {
                expected += AddressField(origin + offset);
            }
            expected += "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00     ................ \r\n";
        }
        expected += "\r\n\r\n";
        EXPECT_EQ(file.Text(), expected);
    }
}

TEST(MemoryDumpTest, LongLabelsAreCutToTheAddressWidth) {
    alignas(16) unsigned char data[16] = {};
    nbx_test::MemoryFileObject file;
    nbxWriteMemoryDump(file, data, "0123456789ABCDEFGHIJ", 0, 16);
    EXPECT_EQ(file.Text().substr(0, 20), "0123456789ABCDEFG : ");
}

TEST(MemoryDumpTest, UnreadableMemoryEndsTheDumpAndTheNextDumpGoesOn) {
    GuardedPage page;
    ASSERT_TRUE(page.Ok());
    unsigned char* last = page.End() - 32;
    std::memset(last, 'x', 32);

    nbx_test::MemoryFileObject file;
    nbxWriteMemoryDump(file, last, "RBX+0000H", 0, 256);
    const std::string xLine =
        "78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78     xxxxxxxxxxxxxxxx \r\n";
    std::string expected =
        "        RBX+0000H : " + xLine + AddressField(last + 16) + xLine + "\r\n\r\n";
    EXPECT_EQ(file.Text(), expected);

    // A line that runs into the unreadable page is not written at all.
    nbx_test::MemoryFileObject straddle;
    nbxWriteMemoryDump(straddle, page.End() - 8, "RCX+0000H", 0, 64);
    EXPECT_EQ(straddle.Text(), "\r\n\r\n");

    // Wholly unreadable, including addresses that wrap around.
    nbx_test::MemoryFileObject none;
    nbxWriteMemoryDump(none, page.End(), "RDX+0000H", 0, 256);
    nbxWriteMemoryDump(none, nullptr, "RSI+0000H", -256, 256);
    nbxWriteMemoryDump(none, reinterpret_cast<const void*>(~std::uintptr_t{0} - 8), "RDI+0000H", 0,
                       64);
    EXPECT_EQ(none.Text(), "\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST(MemoryDumpTest, ExtremeOffsetsDoNotWrapTheLoop) {
    alignas(16) unsigned char data[16] = {};
    nbx_test::MemoryFileObject file;
    // The last step starts at INT_MAX - 15; a 32-bit loop counter would wrap.
    nbxWriteMemoryDump(file, data, "RBP+0000H", INT_MAX - 31, INT_MAX);
    // At most its two lines, when that far memory happens to be readable:
    // a 20-character address field, 16 bytes of 3, 4 spaces, 16 characters
    // and " \r\n".
    EXPECT_LE(file.Text().size(), 2 * (20u + 48u + 4u + 16u + 3u) + 4u);
    EXPECT_EQ(file.Text().substr(file.Text().size() - 4), "\r\n\r\n");
}

}  // namespace
