/*
 * Loads a stored set of shader programs from a stream or file into memory. Both library Read calls
 * end in ReadWithin, which holds the lock, empties the lists, checks the version word and reads
 * the source table, then takes program records until one fails. A counting wrapper around the
 * stream tells each record how many bytes may be left, so that false sizes are refused before
 * their arrays are read. Find then searches the loaded programs by name.
 */
#include "render3d/opengl/shader_binary_library.h"

#include <algorithm>
#include <new>

#include "base/byte_order.h"

namespace ZerovaGL {

const NBXClassInfo S3DShaderBinary::classInfo = {"ZerovaGL::S3DShaderBinary", &NBXObject::classInfo,
                                                 nullptr};
const NBXClassInfo S3DShaderBinaryLibrary::classInfo = {"ZerovaGL::S3DShaderBinaryLibrary",
                                                        &NBXObject::classInfo, nullptr};

namespace {

// Arrays read from the stream start this large and at most double, so that a
// size read from the file never allocates much more than the file holds.
constexpr u32 kFirstPieceBytes = 64 * 1024;

// Reads until `bytes` are in or the stream gives nothing more; true when all
// came.
bool ReadFully(SSystem::SInputStream* stream, void* buffer, u32 bytes) {
    auto* at = static_cast<u8*>(buffer);
    while (bytes) {
        const u32 got = stream->Read(at, bytes);
        // A stream that reports more than was asked for counts as failed: subtracting that would
        // wrap `bytes` and send `at` past the buffer.
        if (got == 0 || got > bytes)
            return false;
        at += got;
        bytes -= got;
    }
    return true;
}

// Replaces the contents of `out` with `count` elements, read in growing pieces. For 100000
// char16_t the lengths are 32768, 65536 and 100000, so a false count fails after the piece where
// the data ends. A count of 0 succeeds with an empty array.
template <class T>
bool ReadArray(SSystem::SInputStream* stream, SSystem::SArray<T>& out, u32 count) {
    if (!out.SetLength(0))
        return false;
    u32 have = 0;
    while (have < count) {
        const u32 target = static_cast<u32>(
            std::min<u64>(count, std::max<u64>(kFirstPieceBytes / sizeof(T), u64{have} * 2)));
        if (!out.Reserve(target) || !out.SetLength(target))
            return false;
        if (!ReadFully(stream, out.GetData() + have, static_cast<u32>((target - have) * sizeof(T))))
            return false;
        have = target;
    }
    return true;
}

bool ReadU32(SSystem::SInputStream* stream, u32& out) {
    u8 bytes[4];
    if (!ReadFully(stream, bytes, 4))
        return false;
    out = nbxLoadLE32(bytes);
    return true;
}

// Length of the text from `position` to its next zero unit (or its end).
u32 UnitsToZero(const SSystem::SArray<char16_t>& text, u32 position) {
    u32 end = position;
    while (end < text.GetLength() && text[end] != 0)
        ++end;
    return end - position;
}

}  // namespace

NBXError S3DShaderBinary::Read(SSystem::SInputStream* stream, u64 available) {
    u8 head[16];
    if (!ReadFully(stream, head, sizeof(head)))
        return NBX_FAILURE;
    const u32 nameLength = nbxLoadLE32(head);
    const u32 firstSize = nbxLoadLE32(head + 4);
    const u32 secondSize = nbxLoadLE32(head + 8);
    const u32 textLength = nbxLoadLE32(head + 12);
    // A record that claims more than the stream still holds is damaged.
    const u64 recordBytes =
        sizeof(head) + u64{nameLength} * 2 + firstSize + secondSize + u64{textLength} * 2;
    // The total is a 64-bit sum, so huge sizes cannot wrap to a small one. A name of 5 units,
    // blocks of 100 and 200 bytes and 10 text units need 16 + 10 + 100 + 200 + 20 = 346 bytes.
    if (recordBytes > available)
        return NBX_FAILURE;

    SSystem::SArray<char16_t> nameUnits;
    if (!ReadArray(stream, nameUnits, nameLength))
        return NBX_FAILURE;
    if (nameLength == 0) {
        name.RemoveAll();
    } else if (!name.Assign(nameUnits.GetData(), static_cast<int>(nameLength))) {
        return NBX_FAILURE;
    }
    if (!ReadArray(stream, firstBlock, firstSize) || !ReadArray(stream, secondBlock, secondSize))
        return NBX_FAILURE;
    // The two extra units must be in place before the parse, which relies on them to end a last
    // value that was stored without its zero.
    if (!ReadArray(stream, parameterText, textLength) || !parameterText.SetLength(textLength + 2))
        return NBX_FAILURE;
    prepared = 0;
    return ParseParameters();
}

// Entries are name, zero, value, zero and one unit that is skipped; the two
// appended zero units make one more entry with an empty name and value.
NBXError S3DShaderBinary::ParseParameters() {
    // With stored text a, 0, b, 0 and one more unit, the length is 7 with the appended zeros. The
    // first entry takes positions 0 to 4, and the second starts at 5 with an empty name and value.
    parameters.RemoveAll();
    const u32 length = parameterText.GetLength();
    u32 position = 0;
    while (position < length) {
        const u32 nameLength = UnitsToZero(parameterText, position);
        const SSystem::SString parameterName(parameterText.GetData() + position,
                                             static_cast<int>(nameLength));
        position += nameLength + 1;
        // Stepping over the name's zero can reach the end. Stored a, 0, b, 0 without the skipped
        // unit has length 6; the second entry starts at 5 and its value would start at 6, so it is
        // taken as empty.
        const u32 valueLength = position < length ? UnitsToZero(parameterText, position) : 0;
        auto* value = new (std::nothrow)
            SSystem::SString(position < length ? parameterText.GetData() + position : u"",
                             static_cast<int>(valueLength));
        if (!value)
            return NBX_FAILURE;
        position += valueLength + 2;
        if (parameters.SetAs(parameterName.GetText(), value) < 0)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError S3DShaderBinaryLibrary::Read(SSystem::SInputStream* stream, u32 version) {
    // The stream's length is unknown here, so the largest bound is passed and in practice only
    // short reads end the data.
    return ReadWithin(stream, version, ~u64{0});
}

NBXError S3DShaderBinaryLibrary::Read(SSystem::SFileInterface* file, u32 version) {
    if (!file)
        return NBX_FAILURE;
    // A file that cannot seek keeps this unlimited bound. Otherwise position 100 in a file of 1000
    // bytes leaves 900, and a position at or past the end leaves 0 instead of wrapping.
    u64 available = ~u64{0};
    if (file->IsSeekable()) {
        const u64 length = file->GetLength();
        const u64 position = file->GetPosition();
        available = length > position ? length - position : 0;
    }
    return ReadWithin(file->AsInputStream(), version, available);
}

namespace {

// Counts what passes, so that each program record knows the bytes left.
class CountingStream : public SSystem::SInputStream {
public:
    explicit CountingStream(SSystem::SInputStream* inner) : inner(inner) {}
    u32 Read(void* buffer, u32 bytes) override {
        const u32 got = inner->Read(buffer, bytes);
        count += got;
        return got;
    }
    u64 count = 0;

private:
    // Borrowed, not deleted here; it has to outlive the wrapper.
    SSystem::SInputStream* inner;
};

}  // namespace

NBXError S3DShaderBinaryLibrary::ReadWithin(SSystem::SInputStream* source, u32 version,
                                            u64 available) {
    SSystem::SCriticalSectionLock held(lock);
    // Emptied before `source` is checked, so a failed read never leaves programs of an earlier one
    // behind.
    sourceEntries.RemoveAll();
    binaries.RemoveAll();
    loaded = 0;
    if (!source)
        return NBX_FAILURE;
    CountingStream stream(source);

    u32 fileVersion = 0;
    u32 count = 0;
    if (!ReadU32(&stream, fileVersion) || fileVersion != version || !ReadU32(&stream, count))
        return NBX_FAILURE;
    // Each entry takes at least 16 bytes, so a false count ends with the data.
    for (u32 i = 0; i < count; ++i) {
        auto* entry = new (std::nothrow) SourceEntry;
        if (!entry)
            return NBX_FAILURE;
        // The entry belongs to this loop until Add accepts it, hence the delete on failure.
        // Entries added before it stay.
        if (!ReadU32(&stream, entry->value) || stream.ReadString(entry->first) != 0 ||
            stream.ReadString(entry->second) != 0 || stream.ReadString(entry->third) != 0 ||
            sourceEntries.Add(entry) < 0) {
            delete entry;
            return NBX_FAILURE;
        }
    }

    // No program count is stored: the first record that cannot be read or added ends the list, and
    // the call still succeeds with those before it.
    for (;;) {
        auto* binary = new (std::nothrow) S3DShaderBinary;
        if (!binary)
            break;
        // Taken before the record's head is read, matching the record total, which includes the
        // head. With 1000 bytes available and 300 passed, 700 are left.
        const u64 left = available > stream.count ? available - stream.count : 0;
        if (binary->Read(&stream, left) != 0 || binaries.Add(binary) < 0) {
            delete binary;
            break;
        }
    }
    return NBX_SUCCESS;
}

const S3DShaderBinary* S3DShaderBinaryLibrary::Find(const char16_t* programName) const {
    // Searches in file order, so the first of several programs with the same name wins.
    for (u32 i = 0; i < binaries.GetLength(); ++i) {
        if (binaries[i]->GetName().CompareWide(programName ? programName : u"") == 0)
            return binaries[i];
    }
    return nullptr;
}

}  // namespace ZerovaGL
