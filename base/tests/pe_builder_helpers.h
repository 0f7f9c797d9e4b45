// Builds small Windows executables (PE32 or PE32+) with a resource section,
// for the resource reader's tests, seeds and fuzz corpus; and a memory file
// object to read them through.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/file/file_object.h"

namespace pe_builder {

// A resource type or name: a number or a text.
struct ResourceId {
    bool named = false;
    u16 number = 0;
    std::u16string text;
};
inline ResourceId Number(u16 number) {
    return {false, number, {}};
}
inline ResourceId Name(std::u16string text) {
    return {true, 0, std::move(text)};
}

struct Resource {
    ResourceId type;
    ResourceId name;
    u16 language = 0;
    std::vector<u8> data;
};

struct Options {
    bool pe64 = true;            // PE32+ (x86-64) or PE32 (x86)
    u32 signatureOffset = 0x80;  // where "PE\0\0" goes
    const char* resourceSectionName = ".rsrc";
    bool resourceSectionFirst = false;  // .rsrc before .text in the table
};

// Where the builder put things, as file offsets, for tests that damage them.
struct PlacedResource {
    u32 typeEntry;      // the 8-byte entry in the root directory
    u32 typeDirectory;  // the directory of names under that type
    u32 nameEntry;
    u32 nameDirectory;  // the directory of languages
    u32 languageEntry;
    u32 dataEntry;  // the 16-byte data entry
    u32 data;       // the resource's bytes
    u32 typeName;   // the counted type name, 0 for a numbered type
    u32 nameName;   // the counted name, 0 for a numbered name
};

struct Image {
    std::vector<u8> bytes;
    u32 sectionTable = 0;          // file offset of the section table
    u32 resourceSectionEntry = 0;  // file offset of the .rsrc table entry
    u32 resourceOffset = 0;        // the section's pointer to raw data (root directory)
    u32 resourceVirtualAddress = 0;
    u32 resourceRawSize = 0;
    std::vector<PlacedResource> placed;  // in the order of the resources given
};

Image Build(const std::vector<Resource>& resources, const Options& options = {});

// The usual test set: the named type "RT_RCDATA" with the named resource
// "IDR_ARCHIVE" in two languages (0x0411 and 0x0409), a numbered name under
// the same type, and the numbered type 10 holding its own "IDR_ARCHIVE" and
// the number 1. Entries are stored sorted as resource compilers do: names
// before numbers, numbers and languages ascending (0x0409 comes first).
std::vector<Resource> SampleResources();
// Resource data with a recognisable pattern that differs per seed.
std::vector<u8> Pattern(std::size_t size, u8 seed);

void PutU16(std::vector<u8>& bytes, std::size_t offset, u16 value);
void PutU32(std::vector<u8>& bytes, std::size_t offset, u32 value);
u16 GetU16(const std::vector<u8>& bytes, std::size_t offset);
u32 GetU32(const std::vector<u8>& bytes, std::size_t offset);

}  // namespace pe_builder

// A read-only file object over bytes in memory. Like an operating-system
// file, a seek may go past the end (reads there return 0). It records the
// largest read asked for and whether anyone tried to write.
class PEMemoryImage final : public NBXFileObject {
public:
    explicit PEMemoryImage(std::vector<u8> bytes) : bytes_(std::move(bytes)) {}

    NBXFileObject* Duplicate() override { return nullptr; }
    u32 Read(void* buffer, u32 bytes) override;
    u32 Write(const void*, u32) override {
        written_ = true;
        return 0;
    }
    u32 GetLength() override { return static_cast<u32>(bytes_.size()); }
    u32 Seek(i32 offset, u32 origin) override {
        return static_cast<u32>(SeekLarge(offset, origin));
    }
    u32 GetPosition() override { return static_cast<u32>(position_); }
    u64 GetLargeLength() override { return bytes_.size(); }
    u64 SeekLarge(i64 offset, u32 origin) override;
    u64 GetLargePosition() override { return position_; }

    u32 LargestRead() const { return largestRead_; }
    bool Written() const { return written_; }
    const std::vector<u8>& Bytes() const { return bytes_; }

private:
    std::vector<u8> bytes_;
    u64 position_ = 0;
    u32 largestRead_ = 0;
    bool written_ = false;
};
