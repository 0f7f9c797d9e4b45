/*
 * Checks a reader that opens a PE image through another file object and exposes one of its
 * resources as a read-only file. Images come from the builder helpers: a test builds bytes, in
 * some cases changes fields at offsets the builder recorded, opens the result and compares
 * message, length and data with the source resource. Control goes from opening the image to
 * finding a resource by type, name and language, then reading through the window this sets. The
 * reader works on the caller's file object and shares its position, so the image has to outlive
 * its use by the reader.
 */
#include "base/file/exe_image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/file/memory_file.h"
#include "base/file/raw_file.h"
#include "base/string/string.h"
#include "base/tests/pe_builder_helpers.h"

namespace exe_image_file_test {
namespace {

using namespace pe_builder;

// The tests compare these texts in full with what the reader returns, so a changed wording in the
// reader has to be repeated here. They also tell at which level a lookup stopped: type, name,
// language or data entry.
const std::string kNotAnImage = "有効な PE イメージファイルではありません。";
const std::string kNoResourceSection = "リソースセクションがありません。";
const std::string kTypeNotFound = "リソースタイプが見つかりません。";
const std::string kNameNotFound = "リソース識別子が見つかりません。";
const std::string kLanguageNotFound = "言語識別子が見つかりません。";
const std::string kBadDataEntry = "データエントリが不正です。";
const std::string kOutsideHead = "リソースデータが見つかりませんでした。";
const std::string kNoImage = "OpenPEImageFile 関数でイメージファイルが開かれていません。";

// The reader reports success as a null pointer. Turning that into "ok" lets the tests compare
// strings by content, and avoids building a std::string from null.
std::string Result(const char* message) {
    return message ? message : "ok";
}

// Reads from the current position, not from the start, until a read gives 0. For the 300-byte
// resource that is eight reads of 37 bytes (296), one of 4 and a last one of 0.
std::vector<u8> ReadAll(NBXFileObject& file) {
    std::vector<u8> out;
    u8 chunk[37];  // odd size: reads end inside and at the window's edge
    for (;;) {
        const u32 n = file.Read(chunk, sizeof chunk);
        if (n == 0)
            break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

// An image built from the sample set, opened through the reader.
struct Opened {
    // The order of the members matters: the reader is given the address of the image, and as the
    // later member it is destroyed first, while the image still exists.
    explicit Opened(std::vector<u8> bytes) : image(std::move(bytes)) {}
    PEMemoryImage image;
    EXEImageFileObject reader;
    std::string open;
};

// The pair lives on the heap because the reader is given a pointer to the image beside it. Handing
// on the unique_ptr leaves that address unchanged, where moving the struct itself would not. The
// result of the open is stored, not asserted, so that tests of damaged images can use this too.
std::unique_ptr<Opened> OpenBytes(std::vector<u8> bytes) {
    auto opened = std::make_unique<Opened>(std::move(bytes));
    opened->open = Result(opened->reader.OpenPEImageFile(&opened->image));
    return opened;
}

// ---- the builder against hand-computed offsets ----

TEST(PEBuilder, PlacesHeadersAndTheResourceTreeWhereTheFormatSays) {
    // Offsets inside the section follow from the sizes: a directory is 16 bytes plus 8 per entry,
    // so the one-entry levels start at 0, 0x18 and 0x30. The data entry is at 0x48 and takes 16
    // bytes, which puts the name at 0x58. Its count and one unit end at 0x5C, and rounding up to 8
    // puts the data at 0x60.
    const std::vector<Resource> one = {{Name(u"T"), Number(7), 0x0409, {1, 2, 3}}};
    const Image pe64 = Build(one, {.pe64 = true});
    const auto& b = pe64.bytes;
    EXPECT_EQ(b[0], 'M');
    EXPECT_EQ(b[1], 'Z');
    EXPECT_EQ(GetU32(b, 60), 0x80u);
    EXPECT_EQ(GetU32(b, 0x80), 0x00004550u);         // "PE\0\0"
    EXPECT_EQ(GetU16(b, 0x84), 0x8664);              // x86-64
    EXPECT_EQ(GetU16(b, 0x86), 2);                   // sections
    EXPECT_EQ(GetU16(b, 0x94), 240);                 // optional header size
    EXPECT_EQ(GetU16(b, 0x98), 0x20B);               // PE32+
    EXPECT_EQ(GetU32(b, 0x98 + 112 + 16), 0x2000u);  // resource data directory
    EXPECT_EQ(pe64.sectionTable, 0x80u + 24 + 240);
    EXPECT_EQ(0, std::memcmp(&b[0x188 + 40], ".rsrc\0\0\0", 8));
    EXPECT_EQ(GetU32(b, 0x188 + 40 + 12), 0x2000u);  // virtual address
    EXPECT_EQ(GetU32(b, 0x188 + 40 + 16), 0x200u);   // raw size
    EXPECT_EQ(GetU32(b, 0x188 + 40 + 20), 0x400u);   // raw data
    // Root at 0x400: one named type whose name sits after the data entry.
    EXPECT_EQ(GetU16(b, 0x40C), 1);
    EXPECT_EQ(GetU16(b, 0x40E), 0);
    // In the first field of an entry the high bit marks a stored name, in the second a
    // subdirectory. The low 31 bits are an offset from the start of the section: 0x58 is the name,
    // 0x18 the next directory.
    EXPECT_EQ(GetU32(b, 0x410), 0x80000058u);
    EXPECT_EQ(GetU32(b, 0x414), 0x80000018u);
    // Names under the type: the number 7, then its languages.
    EXPECT_EQ(GetU16(b, 0x418 + 14), 1);
    EXPECT_EQ(GetU32(b, 0x428), 7u);
    EXPECT_EQ(GetU32(b, 0x42C), 0x80000030u);
    EXPECT_EQ(GetU16(b, 0x430 + 14), 1);
    EXPECT_EQ(GetU32(b, 0x440), 0x0409u);
    EXPECT_EQ(GetU32(b, 0x444), 0x48u);  // a data entry: no high bit
    // The data entry, the counted name "T", the data at the next 8 bytes.
    EXPECT_EQ(GetU32(b, 0x448), 0x2060u);
    EXPECT_EQ(GetU32(b, 0x44C), 3u);
    EXPECT_EQ(GetU16(b, 0x458), 1);
    EXPECT_EQ(GetU16(b, 0x45A), u'T');
    EXPECT_EQ(b[0x460], 1);
    EXPECT_EQ(b[0x462], 3);
    EXPECT_EQ(pe64.placed[0].data, 0x460u);
    EXPECT_EQ(pe64.placed[0].dataEntry, 0x448u);

    // The PE32 optional header is 16 bytes shorter and its data directories start at 96 instead of
    // 112. The resource directory is the third 8-byte entry, hence the + 16 in both formats. The
    // section table moves down by 16 bytes, but the resource section stays at 0x400.
    const Image pe32 = Build(one, {.pe64 = false});
    EXPECT_EQ(GetU16(pe32.bytes, 0x84), 0x014C);
    EXPECT_EQ(GetU16(pe32.bytes, 0x94), 224);
    EXPECT_EQ(GetU16(pe32.bytes, 0x98), 0x10B);
    EXPECT_EQ(GetU32(pe32.bytes, 0x98 + 96 + 16), 0x2000u);
    EXPECT_EQ(pe32.sectionTable, 0x80u + 24 + 224);
    EXPECT_EQ(pe32.resourceOffset, 0x400u);
}

// ---- lookups over good images ----

struct Lookup {
    // Type and name are either text or a number wrapped by nbxResourceId, and the two kinds select
    // different entries. The trace in the test therefore prints only the index and the language.
    const char* type;
    const char* name;
    u32 language;
    int resource;         // index into SampleResources, or -1
    std::string message;  // when resource is -1
};

class SampleImage : public ::testing::TestWithParam<bool> {};

// All lookups run on one reader, so a successful OpenResource also has to replace the window and
// position left by the lookup before it. The parameter chooses PE32+ when true.
TEST_P(SampleImage, FindsEachResourceByTypeNameAndLanguage) {
    const std::vector<Resource> resources = SampleResources();
    const Image built = Build(resources, {.pe64 = GetParam()});
    auto opened = OpenBytes(built.bytes);
    ASSERT_EQ(opened->open, "ok");

    // Resource 0 is the 0x0411 version and resource 1 the 0x0409 version of the same name.
    // Language 0 gives resource 1, so the order in the image decides, not the order in the source
    // list. When several levels could fail, the first one from type to language gives the message.
    const Lookup lookups[] = {
        {"RT_RCDATA", "IDR_ARCHIVE", 0, 1, ""},  // language 0: the first stored (0x0409)
        {"RT_RCDATA", "IDR_ARCHIVE", 0x0411, 0, ""},
        {"RT_RCDATA", "IDR_ARCHIVE", 0x0409, 1, ""},
        {"RT_RCDATA", "IDR_ARCHIVE", 0x7FFF0411, 0, ""},  // only the low 16 bits count
        {"RT_RCDATA", nbxResourceId(101), 0, 2, ""},
        {nbxResourceId(10), "IDR_ARCHIVE", 0, 3, ""},
        {nbxResourceId(10), nbxResourceId(1), 0x0409, 4, ""},
        {"RT_RCDATA", "IDR_ARCHIVE", 0x0407, -1, kLanguageNotFound},
        {"rt_rcdata", "IDR_ARCHIVE", 0, -1, kTypeNotFound},  // names are case-sensitive
        {"RT_RCDAT", "IDR_ARCHIVE", 0, -1, kTypeNotFound},
        {"RT_RCDATA_", "IDR_ARCHIVE", 0, -1, kTypeNotFound},
        {"10", "IDR_ARCHIVE", 0, -1, kTypeNotFound},  // a text never matches a number
        {nbxResourceId(11), "IDR_ARCHIVE", 0, -1, kTypeNotFound},
        {"RT_RCDATA", "idr_archive", 0, -1, kNameNotFound},
        {"RT_RCDATA", nbxResourceId(1), 0, -1, kNameNotFound},  // a number never matches a name
        {nbxResourceId(10), nbxResourceId(101), 0, -1, kNameNotFound},
        {nbxResourceId(10), "101", 0, -1, kNameNotFound},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(testing::Message() << "resource " << l.resource << " language " << l.language);
        EXEResourceLocation where;
        const std::string found =
            Result(opened->reader.FindResource(where, l.type, l.name, l.language));
        const std::string result = Result(opened->reader.OpenResource(l.type, l.name, l.language));
        // FindResource only reports a location while OpenResource also sets the window; both have
        // to agree on failures as well as successes. The location is looked at only after success.
        EXPECT_EQ(found, result);
        if (l.resource < 0) {
            EXPECT_EQ(result, l.message);
            continue;
        }
        ASSERT_EQ(result, "ok");
        const std::vector<u8>& data = resources[static_cast<std::size_t>(l.resource)].data;
        // The offset is counted from the start of the image file, so it has to equal the place the
        // builder recorded for the resource with the same index.
        EXPECT_EQ(where.offset, built.placed[static_cast<std::size_t>(l.resource)].data);
        EXPECT_EQ(where.size, data.size());
        EXPECT_EQ(opened->reader.GetLength(), data.size());
        EXPECT_EQ(opened->reader.GetPosition(), 0u);
        EXPECT_EQ(ReadAll(opened->reader), data);
    }
}

TEST_P(SampleImage, OpenResourceBehavesAsAReadOnlyFileOverTheData) {
    const std::vector<Resource> resources = SampleResources();
    auto opened = OpenBytes(Build(resources, {.pe64 = GetParam()}).bytes);
    ASSERT_EQ(opened->open, "ok");
    EXEImageFileObject& r = opened->reader;
    ASSERT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411)), "ok");
    const std::vector<u8>& data = resources[0].data;  // 300 bytes
    const u32 length = static_cast<u32>(data.size());

    EXPECT_EQ(r.GetLength(), length);
    EXPECT_EQ(r.GetLargeLength(), length);
    EXPECT_EQ(r.Seek(0, NBX_SEEK_END), length);
    // A target before the start is clamped to 0 and one past the end to the length, without an
    // error. Further down, 15 - 20 gives 0 by the same rule.
    EXPECT_EQ(r.Seek(-1, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(r.Seek(100000, NBX_SEEK_BEGIN), length);  // clamped to the end
    EXPECT_EQ(r.Seek(-4, NBX_SEEK_END), length - 4);
    u8 buffer[16] = {};
    // The position is 296 of 300, so a request for 16 bytes gives 4 and the next one gives 0.
    EXPECT_EQ(r.Read(buffer, sizeof buffer), 4u);  // only what remains
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + length - 4, 4));
    EXPECT_EQ(r.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(r.Seek(10, NBX_SEEK_BEGIN), 10u);
    EXPECT_EQ(r.Seek(5, NBX_SEEK_CURRENT), 15u);
    EXPECT_EQ(r.Seek(-20, NBX_SEEK_CURRENT), 0u);
    EXPECT_EQ(r.SeekLarge(7, NBX_SEEK_BEGIN), 7u);
    EXPECT_EQ(r.GetLargePosition(), 7u);
    EXPECT_EQ(r.Read(buffer, 3), 3u);
    EXPECT_EQ(0, std::memcmp(buffer, data.data() + 7, 3));
    EXPECT_EQ(r.GetPosition(), 10u);

    // A refused write shows as a count of 0. The check on the image makes sure that no byte
    // reached the underlying file either.
    EXPECT_EQ(r.Write(buffer, 3), 0u);
    EXPECT_FALSE(opened->image.Written());
    EXPECT_EQ(r.Duplicate(), nullptr);
    EXPECT_EQ(r.SetEndOfFile(), NBX_FAILURE);
    EXPECT_EQ(r.Reserved(1, 2, 3, 4, 5), 0u);
    EXPECT_EQ(r.GetOpenFlags(), NBX_FILE_READ);
    EXPECT_EQ(r.OpenFile(u"x", NBX_FILE_READ), nullptr);
    EXPECT_STREQ(r.GetClassName(), "EXEImageFileObject");
    // The class information is a chain from the class to its base. The casts below go through it
    // in both directions, up to the file class and down from the root object class.
    EXPECT_EQ(r.GetClassInfo()->base, &NBXFileObject::classInfo);
    EXPECT_EQ(nbxCast<NBXFileObject>(&r), &r);
    EXPECT_EQ(nbxCast<EXEImageFileObject>(static_cast<NBXObject*>(&r)), &r);
}

INSTANTIATE_TEST_SUITE_P(BothWidths, SampleImage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PE32plus" : "PE32"; });

TEST(EXEImageFileObject, ReadsAnExecutableFileThroughTheSystem) {
    const std::vector<Resource> resources = SampleResources();
    const Image built = Build(resources, {.pe64 = true});
    const std::string path = ::testing::TempDir() + "exe_image_file_test.exe";
    {
        // The inner block closes the stream, so its buffered bytes are in the file before ERawFile
        // opens it. Truncating replaces what an earlier run may have left under this name.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(built.bytes.data()),
                  static_cast<std::streamsize>(built.bytes.size()));
        ASSERT_TRUE(out.good());
    }
    ERawFile file;
    ASSERT_EQ(file.Open(path.c_str(), NBX_FILE_READ | NBX_FILE_SHARE_READ), NBX_SUCCESS);
    EXEImageFileObject reader;
    ASSERT_EQ(Result(reader.OpenPEImageFile(&file)), "ok");
    ASSERT_EQ(Result(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411)), "ok");
    EXPECT_EQ(ReadAll(reader), resources[0].data);
    EXPECT_EQ(reader.Seek(-10, NBX_SEEK_END), resources[0].data.size() - 10);
    EXPECT_EQ(ReadAll(reader),
              std::vector<u8>(resources[0].data.end() - 10, resources[0].data.end()));
    // The reader lets go of the file before the file is closed, and the file is closed before it
    // is removed, since some systems refuse to remove an open file.
    reader.ClosePEImageFile();
    file.Close();
    std::remove(path.c_str());
}

TEST(EXEImageFileObject, ReadsNothingOutsideTheWindowWhenTheImageWasMovedAway) {
    auto opened = OpenBytes(Build(SampleResources()).bytes);
    ASSERT_EQ(Result(opened->reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0409)), "ok");
    u8 buffer[8];
    // Position 0 of the image lies in its headers, before the window, and the end of the image
    // lies at or after the window's end. In both cases the reader gives 0 bytes and reports
    // position 0, so a caller sharing the image has to seek through the reader before reading on.
    opened->image.Seek(0, NBX_SEEK_BEGIN);  // the image belongs to the caller
    EXPECT_EQ(opened->reader.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(opened->reader.GetPosition(), 0u);
    opened->image.Seek(0, NBX_SEEK_END);
    EXPECT_EQ(opened->reader.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(opened->reader.Seek(2, NBX_SEEK_BEGIN), 2u);  // and a seek brings it back
    EXPECT_EQ(opened->reader.Read(buffer, 1), 1u);
}

TEST(EXEImageFileObject, KeepsThePreviousResourceWhenAnOpenFails) {
    const std::vector<Resource> resources = SampleResources();
    auto opened = OpenBytes(Build(resources).bytes);
    EXEImageFileObject& r = opened->reader;
    ASSERT_EQ(Result(r.OpenResource(nbxResourceId(10), nbxResourceId(1), 0)), "ok");
    EXPECT_EQ(r.Seek(3, NBX_SEEK_BEGIN), 3u);
    // The type and name exist but the language does not, so the lookup fails at its last level.
    // The old window must survive even then. Only length and data are fixed here: the test seeks
    // to 0 itself and does not check whether position 3 was kept.
    EXPECT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0C0C)), kLanguageNotFound);
    EXPECT_EQ(r.GetLength(), resources[4].data.size());
    EXPECT_EQ(r.Seek(0, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(ReadAll(r), resources[4].data);
}

TEST(EXEImageFileObject, ReportsWhatIsMissingBeforeAndAfterOpening) {
    EXEImageFileObject r;
    EXEResourceLocation where;
    // The two calls answer differently on a fresh reader: OpenResource first asks for an image,
    // while FindResource reports the absent section.
    EXPECT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)), kNoImage);
    EXPECT_EQ(Result(r.FindResource(where, "RT_RCDATA", "IDR_ARCHIVE", 0)), kNoResourceSection);
    u8 buffer[4];
    EXPECT_EQ(r.Read(buffer, 4), 0u);
    EXPECT_EQ(r.Seek(1, NBX_SEEK_BEGIN), 0u);
    EXPECT_EQ(r.GetLength(), 0u);
    EXPECT_EQ(Result(r.OpenPEImageFile(nullptr)), kNotAnImage);

    // A failed open remembers the image: the section is what is missing.
    PEMemoryImage notAnImage(std::vector<u8>(4096, 0));
    // Byte 60 holds the signature's offset, here 0, and the bytes at 0 are zeros instead of "PE".
    // The failed open still changes the state: the next OpenResource says that the section is
    // absent, not the image.
    EXPECT_EQ(Result(r.OpenPEImageFile(&notAnImage)), kNotAnImage);
    EXPECT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)), kNoResourceSection);

    // A good image, then closing: the window and the image are gone.
    PEMemoryImage image(Build(SampleResources()).bytes);
    ASSERT_EQ(Result(r.OpenPEImageFile(&image)), "ok");
    ASSERT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)), "ok");
    // Closing returns the reader to its first state, with the message of a reader that was not
    // opened. It also comes before the image goes out of scope, which happens earlier than the end
    // of the reader declared above it.
    r.ClosePEImageFile();
    EXPECT_EQ(r.GetLength(), 0u);
    EXPECT_EQ(r.Read(buffer, 4), 0u);
    EXPECT_EQ(Result(r.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)), kNoImage);
}

TEST(EXEImageFileObject, NamedEntriesCompareAsTheWideStringDoes) {
    // A number is compared with stored names as the empty text, so a name
    // stored empty (or starting with a terminator) takes any number.
    const std::vector<Resource> resources = {
        {Number(10), Name(u""), 0x0409, Pattern(3, 1)},
        {Number(10), Number(1), 0x0409, Pattern(4, 2)},
        {Number(11), Name(std::u16string(u"AB\0C", 4)), 0x0409, Pattern(5, 3)},
        {Number(11), Name(u"AC"), 0x0409, Pattern(6, 4)},
    };
    auto opened = OpenBytes(Build(resources).bytes);
    ASSERT_EQ(opened->open, "ok");
    EXEImageFileObject& r = opened->reader;
    // Resource 1 has exactly the number asked for, yet resource 0 is found: named entries come
    // before numbered ones in a directory, and the empty name matches the number first.
    ASSERT_EQ(Result(r.OpenResource(nbxResourceId(10), nbxResourceId(1), 0)), "ok");
    EXPECT_EQ(ReadAll(r), resources[0].data);
    // The stored name has four units, but the comparison ends at its terminator, so "AB" finds it.
    // "A" is too short and "ABC" does not see the unit after the terminator, so both fail below.
    ASSERT_EQ(Result(r.OpenResource(nbxResourceId(11), "AB", 0)), "ok");
    EXPECT_EQ(ReadAll(r), resources[2].data);
    ASSERT_EQ(Result(r.OpenResource(nbxResourceId(11), "AC", 0)), "ok");
    EXPECT_EQ(ReadAll(r), resources[3].data);
    EXPECT_EQ(Result(r.OpenResource(nbxResourceId(11), "A", 0)), kNameNotFound);
    EXPECT_EQ(Result(r.OpenResource(nbxResourceId(11), "ABC", 0)), kNameNotFound);
}

TEST(StoredNameEquals, AgreesWithTheWideStringComparison) {
    struct Case {
        std::u16string stored;
        const char16_t* text;
        bool equal;
    };
    const Case cases[] = {
        {u"RT_RCDATA", u"RT_RCDATA", true},
        {u"RT_RCDATA", u"rt_rcdata", false},
        {u"RT_RC", u"RT_RCDATA", false},
        {u"RT_RCDATA", u"RT_RC", false},
        {u"", u"", true},
        {u"", u"A", false},
        {u"A", u"", false},
        {std::u16string(u"\0X", 2), u"", true},
        {std::u16string(u"AB\0C", 4), u"AB", true},
        {u"\u3042\xFFFF", u"\u3042\xFFFF", true},
        {u"\u3042", u"\u3043", false},
    };
    for (const Case& c : cases) {
        // The units are written byte by byte, low byte first, as the image stores them: u'A'
        // becomes 0x41 at index 1 and 0 at index 2. For an empty name the buffer has one byte and
        // the pointer passed is its end, which is valid as long as nothing is read through it.
        std::vector<u8> units(1 + 2 * c.stored.size());  // odd start: unaligned
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            units[1 + 2 * i] = static_cast<u8>(c.stored[i]);
            units[2 + 2 * i] = static_cast<u8>(c.stored[i] >> 8);
        }
        const EWideString stored(c.stored.data(), static_cast<i32>(c.stored.size()));
        const bool equal =
            nbx::pe::StoredNameEquals(units.data() + 1, static_cast<u32>(c.stored.size()), c.text);
        EXPECT_EQ(equal, c.equal);
        // The second check ties the function to EWideString::Compare, so that a change of one
        // alone is noticed even if the table was adapted to it.
        EXPECT_EQ(equal, stored.Compare(c.text) == 0);
    }
}

// ---- damaged images ----

struct Damage {
    // The changes are made to a finished image, so the recorded offsets describe it as it was
    // before them. The field for the resource result is left empty and is not compared when the
    // open is expected to fail.
    const char* what;
    std::function<void(Image&)> apply;
    std::string open;      // result of OpenPEImageFile
    std::string resource;  // of OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411) when opened
};

// The file offset of the .rsrc entry's field at `field`.
std::size_t SectionField(const Image& i, u32 field) {
    // A section entry has 40 bytes: the name at 0 to 7, the virtual address at 12, the raw size at
    // 16 and the raw data's file offset at 20. Field 5 is thus the byte right after ".rsrc".
    return i.resourceSectionEntry + field;
}

// Moves the headers to the end of the image, with an empty optional header,
// followed by `tail` bytes counted from the signature.
void MoveHeadersToTheEnd(Image& i, u32 tail) {
    std::vector<u8>& b = i.bytes;
    const u32 signature = GetU32(b, 60);
    const u32 at = static_cast<u32>(b.size());
    // The 24 bytes are the signature and the file header. They are copied out first because
    // growing the image below may move its storage. With an optional header size of 0 the section
    // entry follows directly, so the copied part takes 24 + 40 = 64 bytes, and a smaller `tail`
    // would cut it off. The resource data stays in place, which keeps its file offsets valid.
    std::vector<u8> headers(b.begin() + signature, b.begin() + signature + 24);
    headers.insert(headers.end(), b.begin() + i.resourceSectionEntry,
                   b.begin() + i.resourceSectionEntry + 40);
    PutU16(headers, 6, 1);   // one section
    PutU16(headers, 20, 0);  // no optional header
    headers.resize(tail, 0);
    b.insert(b.end(), headers.begin(), headers.end());
    PutU32(b, 60, at);
}

TEST(EXEImageFileObject, DamagedImagesGiveTheirMessages) {
    // Damage to the headers or the root makes the open fail; damage deeper in the tree mostly
    // shows in the lookup. The lookup asks for resource 0, so those cases change the fields of
    // placed[0].
    const Damage damages[] = {
        {"63 bytes", [](Image& i) { i.bytes.resize(63); }, kNotAnImage, ""},
        {"headers end 227 bytes after the signature", [](Image& i) { MoveHeadersToTheEnd(i, 227); },
         kNotAnImage, ""},
        {"headers end 228 bytes after the signature", [](Image& i) { MoveHeadersToTheEnd(i, 228); },
         "ok", "ok"},
        {"signature offset near 4 GiB", [](Image& i) { PutU32(i.bytes, 60, 0xFFFFFFF0u); },
         kNotAnImage, ""},
        {"signature PF", [](Image& i) { i.bytes[0x81] = 'F'; }, kNotAnImage, ""},
        {"signature PE\\0\\1", [](Image& i) { i.bytes[0x83] = 1; }, kNotAnImage, ""},
        {"DOS magic ignored", [](Image& i) { i.bytes[0] = i.bytes[1] = 0; }, "ok", "ok"},
        {"section .rsrc2", [](Image& i) { i.bytes[SectionField(i, 5)] = '2'; }, kNotAnImage, ""},
        {"section .RSRC", [](Image& i) { i.bytes[SectionField(i, 1)] = 'R'; }, kNotAnImage, ""},
        {"no sections", [](Image& i) { PutU16(i.bytes, 0x86, 0); }, kNotAnImage, ""},
        {"section table runs off the end",
         [](Image& i) {
             // With .rsrc renamed no entry matches, so the search goes on through the false count:
             // 65535 entries of 40 bytes are 2621400 bytes, far more than the image has.
             i.bytes[SectionField(i, 1)] = 'x';
             PutU16(i.bytes, 0x86, 0xFFFF);
         },
         kNotAnImage, ""},
        {"optional header size 0xFFFF", [](Image& i) { PutU16(i.bytes, 0x94, 0xFFFF); },
         kNotAnImage, ""},
        {"root past the end",
         [](Image& i) { PutU32(i.bytes, SectionField(i, 20), static_cast<u32>(i.bytes.size())); },
         kNotAnImage, ""},
        {"root counts 0xFFFF + 0xFFFF",
         [](Image& i) {
             // The sum is 131070, which does not fit 16 bits; at 8 bytes an entry the root would
             // need 1048560 bytes.
             PutU16(i.bytes, i.resourceOffset + 12, 0xFFFF);
             PutU16(i.bytes, i.resourceOffset + 14, 0xFFFF);
         },
         kNotAnImage, ""},
        {"empty root",
         [](Image& i) {
             PutU16(i.bytes, i.resourceOffset + 12, 0);
             PutU16(i.bytes, i.resourceOffset + 14, 0);
         },
         kNotAnImage, ""},
        {"data runs past the section's raw data",
         [](Image& i) { PutU32(i.bytes, i.placed[0].dataEntry + 4, i.resourceRawSize); }, "ok",
         kBadDataEntry},
        {"data ends exactly at the section's end",
         [](Image& i) {
             // This size reaches the section's last byte and no further, and is accepted. The case
             // before it uses the whole raw size from a start inside the section, so its end lies
             // outside.
             PutU32(i.bytes, i.placed[0].dataEntry + 4,
                    i.resourceOffset + i.resourceRawSize - i.placed[0].data);
         },
         "ok", "ok"},
        // 32-bit arithmetic would wrap (address - section) + size back into
        // the section, and the data's file offset to 0x100 bytes before it.
        {"address below the section, wrapping size",
         [](Image& i) {
             // The distance to the section is 0xFFFFFF00 in 32 bits, and adding 0x200 wraps to
             // 0x100, which would look like a valid end.
             PutU32(i.bytes, i.placed[0].dataEntry, i.resourceVirtualAddress - 0x100);
             PutU32(i.bytes, i.placed[0].dataEntry + 4, 0x200);
         },
         "ok", kBadDataEntry},
        {"data past the end of the image",
         [](Image& i) {
             // The section now claims 256 MiB, so 16 MiB of data fits into it on paper. Only a
             // comparison with the real length of the image can reject it.
             PutU32(i.bytes, SectionField(i, 16), 0x10000000);
             PutU32(i.bytes, i.placed[0].dataEntry + 4, 0x1000000);
         },
         "ok", kBadDataEntry},
        {"type directory far outside",
         [](Image& i) { PutU32(i.bytes, i.placed[0].typeEntry + 4, 0xFFFFFFF0u); }, "ok",
         kOutsideHead},
        {"type name far outside",
         [](Image& i) { PutU32(i.bytes, i.placed[0].typeEntry, 0xFFFFFFF0u); }, "ok", kOutsideHead},
        {"type name length 0xFFFF", [](Image& i) { PutU16(i.bytes, i.placed[0].typeName, 0xFFFF); },
         "ok", kOutsideHead},
        {"name directory counts 0xFFFF",
         [](Image& i) { PutU16(i.bytes, i.placed[0].nameDirectory + 14, 0xFFFF); }, "ok",
         kOutsideHead},
        {"data entry far outside",
         [](Image& i) { PutU32(i.bytes, i.placed[0].languageEntry + 4, 0x7FFFFFF0u); }, "ok",
         kOutsideHead},
        // Data at the section's start: the head ends before the directory.
        {"data before the directory",
         [](Image& i) { PutU32(i.bytes, i.placed[4].dataEntry, i.resourceVirtualAddress); }, "ok",
         kOutsideHead},
        // The type's directory is the root again, where the names are the
        // types: no "IDR_ARCHIVE" there.
        {"type directory loops to the root",
         [](Image& i) { PutU32(i.bytes, i.placed[0].typeEntry + 4, 0x80000000u); }, "ok",
         kNameNotFound},
        {"language directory loops to itself",
         [](Image& i) {
             // The high bit turns the target into a directory where a data entry is expected.
             // Subtracting the section's file offset gives the form the tree uses, an offset from
             // the root.
             PutU32(i.bytes, i.placed[0].languageEntry + 4,
                    0x80000000u | (i.placed[0].nameDirectory - i.resourceOffset));
         },
         "ok", kBadDataEntry},
        {"every data address below the section",
         [](Image& i) {
             // With only resource 0 below the section the open succeeded and the lookup failed.
             // Here no resource has an address inside it, and the open itself fails.
             for (const PlacedResource& p : i.placed)
                 PutU32(i.bytes, p.dataEntry, 0x10);
         },
         kNotAnImage, ""},
    };
    for (bool pe64 : {false, true}) {
        for (const Damage& d : damages) {
            SCOPED_TRACE(testing::Message() << d.what << (pe64 ? " (PE32+)" : " (PE32)"));
            // A new image for each case keeps one damage from adding to the next. The length is
            // taken after the change because some cases shorten or extend the bytes.
            Image built = Build(SampleResources(), {.pe64 = pe64});
            d.apply(built);
            const u32 length = static_cast<u32>(built.bytes.size());
            auto opened = OpenBytes(built.bytes);
            EXPECT_EQ(opened->open, d.open);
            // Nothing is read or allocated beyond what the image holds (the
            // DOS header goes to a fixed buffer).
            EXPECT_LE(opened->image.LargestRead(), std::max<u32>(length, 64));
            EXPECT_FALSE(opened->image.Written());
            if (d.open != "ok") {
                EXPECT_EQ(Result(opened->reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0)),
                          kNoResourceSection);
            } else {
                EXPECT_EQ(Result(opened->reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411)),
                          d.resource);
            }

            // The same over a memory file that a seek past its end would
            // grow: it is only read.
            EMemoryFile memory;
            ASSERT_EQ(memory.Create(length), NBX_SUCCESS);
            ASSERT_EQ(memory.Write(built.bytes.data(), length), length);
            ASSERT_EQ(memory.Seek(0, NBX_SEEK_BEGIN), 0u);
            EXEImageFileObject reader;
            EXPECT_EQ(Result(reader.OpenPEImageFile(&memory)), d.open);
            if (d.open == "ok") {
                EXPECT_EQ(Result(reader.OpenResource("RT_RCDATA", "IDR_ARCHIVE", 0x0411)),
                          d.resource);
            }
            // Opening and looking up must leave the length as it was. An offset near 4 GiB taken
            // unchecked into a seek would show here as a grown file.
            EXPECT_EQ(memory.GetLength(), length);
        }
    }
}

TEST(EXEImageFileObject, TheHeadNeverOutgrowsTheImage) {
    // The only data entry points 2 GiB past the section: the head copy
    // would be sized by that offset.
    Image built = Build({{Number(10), Number(1), 0x0409, Pattern(16, 1)}});
    // There is a single resource on purpose: a second one with a normal address would give the
    // head a near end and hide the case.
    PutU32(built.bytes, built.placed[0].dataEntry, built.resourceVirtualAddress + 0x7FFFFF00u);
    auto opened = OpenBytes(built.bytes);
    EXPECT_EQ(opened->open, "ok");
    EXPECT_LE(opened->image.LargestRead(), built.bytes.size());
    EXPECT_EQ(Result(opened->reader.OpenResource(nbxResourceId(10), nbxResourceId(1), 0)),
              kBadDataEntry);
}

// A tree of width x width numbered names over one shared language
// directory, written over the section of a one-resource image.
Image FanOut(u32 width) {
    // The tree is the root and `width` name directories of equal size, a language directory of 16
    // + 8 bytes, a data entry of 16 and 8 bytes for data. For 400 that is 3216 * 401 + 48 =
    // 1289664 bytes. Passing this size as the resource's data makes the section large enough to be
    // overwritten from its root. `width` has to fit the 16-bit count fields.
    const u32 directory = 16 + 8 * width;
    const u32 tree = directory * (width + 1) + 24 + 16 + 8;
    Image image = Build({{Number(1), Number(1), 0x0409, std::vector<u8>(tree, 0)}});
    std::vector<u8>& b = image.bytes;
    const u32 base = image.resourceOffset;
    const u32 languages = directory * (width + 1);
    const u32 dataEntry = languages + 24;
    PutU16(b, base + 12, 0);
    PutU16(b, base + 14, static_cast<u16>(width));
    for (u32 i = 0; i < width; ++i) {
        PutU32(b, base + 16 + 8 * i, i);
        const u32 names = directory * (i + 1);
        PutU32(b, base + 20 + 8 * i, 0x80000000u | names);
        PutU16(b, base + names + 12, 0);
        PutU16(b, base + names + 14, static_cast<u16>(width));
        for (u32 j = 0; j < width; ++j) {
            PutU32(b, base + names + 16 + 8 * j, j);
            // The names share one language directory, so the bytes grow with the entries once but
            // the walk meets that directory again under each name. For 400 it passes 400 + 160000
            // + 160000 = 320400 entries.
            PutU32(b, base + names + 20 + 8 * j, 0x80000000u | languages);
        }
    }
    PutU16(b, base + languages + 12, 0);
    PutU16(b, base + languages + 14, 1);
    PutU32(b, base + languages + 16, 0x0409);
    PutU32(b, base + languages + 20, dataEntry);
    // The data follows its 16-byte entry directly, and its address is virtual, so the section's
    // address is added. Only 4 of the 8 reserved bytes are used, which is the length the test
    // expects.
    PutU32(b, base + dataEntry, image.resourceVirtualAddress + dataEntry + 16);
    PutU32(b, base + dataEntry + 4, 4);
    return image;
}

TEST(EXEImageFileObject, LimitsTheEntriesWalkedWhileOpening) {
    // 400 x 400 entries: a large but real table.
    auto wide = OpenBytes(FanOut(400).bytes);
    ASSERT_EQ(wide->open, "ok");
    // Numbers run from 0 to width - 1, so 399 in both places is the last name of the last type and
    // needs the whole table to be reachable.
    EXPECT_EQ(Result(wide->reader.OpenResource(nbxResourceId(399), nbxResourceId(399), 0x0409)),
              "ok");
    EXPECT_EQ(wide->reader.GetLength(), 4u);
    // 600 x 600 entries pass the limit of the walk.
    auto wider = OpenBytes(FanOut(600).bytes);
    // Counted the same way this tree has 600 + 360000 + 360000 = 720600 entries. The limit must
    // stay between the two counts for both halves of the test to hold.
    EXPECT_EQ(wider->open, kNotAnImage);
}

}  // namespace
}  // namespace exe_image_file_test
