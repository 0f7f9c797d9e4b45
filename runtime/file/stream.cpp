/*
 * Supplies what streams and files have in common: the serialised string format, casts by class
 * record and default answers for path operations. ReadString and WriteString rest on the virtual
 * Read and Write, so they work over any concrete stream. A file contains separate stream
 * sub-objects, so its DynamicCast must choose the pointer that fits the record. By default,
 * opening goes to GlobalOpenFile, while the other path operations fail, answer false or empty the
 * list.
 */
#include "runtime/file/stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

NBX_IMPLEMENT_CLASS(SSystem::SInputStream, NBXObject);
NBX_IMPLEMENT_CLASS(SSystem::SOutputStream, NBXObject);
NBX_IMPLEMENT_CLASS(SSystem::SFileOpener, SSystem::SObject);
// The record names one base; the stream lines are answered by IsKindOf.
NBX_IMPLEMENT_CLASS(SSystem::SFileInterface, SSystem::SFileOpener);

namespace SSystem {

// The serialised form stores UTF-16 units little-endian, as they lie in memory.
static_assert(std::endian::native == std::endian::little,
              "serialised strings are copied as they lie in memory");

namespace {

// A count from outside is not trusted with one allocation: the text is read
// in pieces that grow with what has really arrived.
constexpr u32 kFirstStringPiece = 0x10000;

// Builds the value byte by byte, lowest first, so the buffer needs no alignment: 05 01 00 00 gives
// 261.
u32 LoadU32(const unsigned char* bytes) {
    return static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
           static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
}

// The result is NBX_FAILURE in every case, so that ReadString can clear the text and fail in one
// statement.
[[nodiscard]] NBXError LeaveEmpty(SString& out) {
    if (!out.SetLength(0))
        out.RemoveAll();
    return NBX_FAILURE;
}

}  // namespace

NBXError SInputStream::ReadString(SString& out) {
    unsigned char head[4];
    if (Read(head, 4) < 4)
        return NBX_FAILURE;
    const u32 count = LoadU32(head);
    // Tested before the length limit, which this marker value would exceed.
    if (count == kNullStringCount) {
        out.RemoveAll();
        return NBX_SUCCESS;
    }
    if (count > kMaxStringLength)
        return LeaveEmpty(out);

    u32 have = 0;
    while (have < count) {
        // The target doubles each round: a count of 200000 is read up to 65536, then 131072, then
        // 200000 units. The 64-bit arithmetic keeps the doubling from wrapping.
        const u32 target = std::min<u64>(count, std::max<u64>(kFirstStringPiece, u64{have} * 2));
        // Relies on GetBuffer keeping the units already read. The pointer is fetched again each
        // round because growing may move the buffer.
        char16_t* units = out.GetBuffer(static_cast<int>(target));
        if (!units)
            return LeaveEmpty(out);
        const u32 bytes = (target - have) * 2;
        // One short read fails the whole string; there is no retry, even for a stream that would
        // have more data later.
        if (Read(units + have, bytes) != bytes)
            return LeaveEmpty(out);
        have = target;
    }
    // Also gives an empty text a buffer, as for a string read with units.
    if (!out.GetBuffer(static_cast<int>(count)))
        return LeaveEmpty(out);
    out.ReleaseBuffer(static_cast<int>(count));
    return NBX_SUCCESS;
}

// The count goes out lowest byte first, matching LoadU32. A null string is written as count 0, so
// ReadString gives it back as empty, not null.
NBXError SOutputStream::WriteString(const SString& s) {
    const u32 count = s.GetLength();
    const unsigned char head[4] = {
        static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
        static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    if (Write(head, 4) < 4)
        return NBX_FAILURE;
    if (count == 0)
        return NBX_SUCCESS;
    const u32 bytes = count * 2;  // count <= kMaxStringLength, so no overflow
    return Write(s.GetData(), bytes) < bytes ? NBX_FAILURE : NBX_SUCCESS;
}

// ---- SFileInterface ----

bool SFileInterface::IsKindOf(const NBXClassInfo* record) const {
    // The record chain runs through SFileOpener alone, so the two stream records have to be
    // compared separately.
    return nbxRecordIsKindOf(&classInfo, record) || record == &SInputStream::classInfo ||
           record == &SOutputStream::classInfo;
}

void* SFileInterface::DynamicCast(const NBXClassInfo* record) {
    // The cast to the stream type must happen before the pointer becomes void*, since it moves the
    // address to that sub-object and void* keeps no type to adjust by later.
    if (record == &SInputStream::classInfo)
        return static_cast<SInputStream*>(this);
    if (record == &SOutputStream::classInfo)
        return static_cast<SOutputStream*>(this);
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<SFileOpener*>(this);
    return nullptr;
}

// The path is passed on as given; this file's own location plays no part.
SFileInterface* SFileInterface::OpenFile(const char16_t* path, u32 flags) {
    return GlobalOpenFile(path, flags);
}

bool SFileInterface::IsExistingFile(const char16_t*) {
    return false;
}

// The record is not filled in, so even its `valid` bits mean nothing after this failure.
NBXError SFileInterface::QueryFileState(const char16_t*, SFileState&) {
    return NBX_FAILURE;
}

// Clears instead of appending, so names collected by an earlier call are lost if the same array is
// passed again.
void SFileInterface::ListFiles(SObjectArray<SString>& out, const char16_t*) {
    out.RemoveAll();
}

void SFileInterface::ListDirectories(SObjectArray<SString>& out, const char16_t*) {
    out.RemoveAll();
}

NBXError SFileInterface::RemoveFile(const char16_t*) {
    return NBX_FAILURE;
}

NBXError SFileInterface::CreateDirectory(const char16_t*, u32) {
    return NBX_FAILURE;
}

NBXError SFileInterface::RemoveDirectory(const char16_t*) {
    return NBX_FAILURE;
}

// As with the other changing operations, a class that can carry this out has to override it.
NBXError SFileInterface::RenameFile(const char16_t*, const char16_t*) {
    return NBX_FAILURE;
}

NBXError SFileInterface::GetFullPath(SString&, const char16_t*) {
    return NBX_FAILURE;
}

}  // namespace SSystem
