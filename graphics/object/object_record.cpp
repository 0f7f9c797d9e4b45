// Object records: one object (or a null object) written to a stream as its
// class name, the size of its data and the data, and read back.
#include <cstdint>

#include "base/byte_order.h"
#include "graphics/object/zgl_object.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"
#include "runtime/string/string.h"

namespace ZerovaGL {

namespace {

// The smallest record that makes an object: name length, one unit, size.
constexpr u64 kMinRecordBytes = 4 + 2 + 4;

// The load in progress on this thread. Once a record nests too deep, or
// more objects are made than the stream could hold records (a record whose
// size is less than its reader consumed is read again from its end, and
// nested such records are read again and again), every enclosing load fails
// too, so a hostile stream can neither half-build a tree nor keep the
// reader busy without end.
struct LoadNesting {
    u32 depth = 0;
    u64 objects = 0;
    u64 objectBudget = 0;
    bool failed = false;
};
thread_local LoadNesting nesting;

class NestedLoad {
public:
    explicit NestedLoad(SSystem::SFileInterface* stream) {
        if (nesting.depth++ == 0) {
            nesting.objects = 0;
            nesting.objectBudget = stream->IsSeekable() ? stream->GetLength() / kMinRecordBytes + 1
                                                        : ~u64{0};  // nothing is read twice
        }
    }
    ~NestedLoad() {
        if (--nesting.depth == 0)
            nesting.failed = false;
    }
    NestedLoad(const NestedLoad&) = delete;
    NestedLoad& operator=(const NestedLoad&) = delete;
};

[[nodiscard]] bool WriteU32(SSystem::SFileInterface* stream, u32 value) {
    u8 bytes[4];
    nbxStoreLE32(bytes, value);
    return stream->Write(bytes, 4) == 4;
}

[[nodiscard]] bool ReadU32(SSystem::SFileInterface* stream, u32& value) {
    u8 bytes[4];
    if (stream->Read(bytes, 4) != 4)
        return false;
    value = nbxLoadLE32(bytes);
    return true;
}

constexpr u64 kNoPosition = u64{1} << 63;  // positions from here on count as negative

// Reads the class name of a record into `name` (terminated): false for a
// null record, a short read, or a length beyond the limit or beyond what a
// stream of known length still holds.
[[nodiscard]] bool ReadClassName(SSystem::SFileInterface* stream,
                                 char16_t (&name)[ZGLObject::kMaxClassNameLength + 1]) {
    u32 count = 0;
    if (!ReadU32(stream, count) || count == 0 || count == SSystem::kNullStringCount ||
        count > ZGLObject::kMaxClassNameLength)
        return false;
    if (stream->IsSeekable()) {
        const u64 position = stream->GetPosition();
        const u64 length = stream->GetLength();
        if (position > length || u64{count} * 2 > length - position)
            return false;
    }
    u8 bytes[ZGLObject::kMaxClassNameLength * 2];
    if (stream->Read(bytes, count * 2) != count * 2)
        return false;
    for (u32 i = 0; i < count; ++i)
        name[i] = static_cast<char16_t>(nbxLoadLE16(bytes + 2 * i));
    name[count] = 0;
    return true;
}

}  // namespace

int ZGLObject::SaveObject(ZGLObject* object, SSystem::SFileInterface* stream) {
    if (!stream)
        return 1;
    if (!object)
        return WriteU32(stream, 0) ? 0 : 1;
    const SSystem::SString name(object->GetClassName());
    if (stream->WriteString(name) != 0)
        return 1;
    const u64 start = stream->GetPosition();
    if (!WriteU32(stream, kUnknownRecordSize))
        return 1;
    int result = object->WriteObject(stream);
    const u64 end = stream->GetPosition();
    // Patch the size when the stream really moved past the placeholder and
    // can go back to it; a stream that cannot seek keeps the placeholder,
    // which readers accept.
    if (start < kNoPosition && end < kNoPosition && end >= start + 4 &&
        end - start < (u64{1} << 31)) {
        if (stream->Seek(static_cast<i64>(start), SSystem::kSeekBegin) == start) {
            if (!WriteU32(stream, static_cast<u32>(end - start - 4)) && result == 0)
                result = 1;
            // Back at the record's end, or the next record would overwrite it.
            if (stream->Seek(static_cast<i64>(end), SSystem::kSeekBegin) != end && result == 0)
                result = 1;
        }
    }
    return result;
}

ZGLObject* ZGLObject::LoadObject(SSystem::SFileInterface* stream) {
    if (!stream)
        return nullptr;
    char16_t name[kMaxClassNameLength + 1];
    if (!ReadClassName(stream, name))
        return nullptr;
    if (nesting.depth >= kMaxRecordDepth) {
        nesting.failed = true;
        return nullptr;
    }
    NestedLoad level(stream);
    ZGLObject* object = SSystem::DynamicCastOrDelete<ZGLObject>(CreateObjectByName(name));
    if (!object)
        return nullptr;
    if (++nesting.objects > nesting.objectBudget) {
        nesting.failed = true;
        delete object;
        return nullptr;
    }
    u32 size = 0;
    if (!ReadU32(stream, size)) {
        delete object;
        return nullptr;
    }
    const u64 start = stream->GetPosition();
    if (object->ReadObject(stream) != 0 || nesting.failed) {
        delete object;
        return nullptr;
    }
    // The next record starts where the size says, even when the object read
    // less; a stream that cannot get there has no next record to give.
    if (!(size & kUnknownRecordSize) && start < kNoPosition)
        NBX_IGNORE_STATUS(stream->Seek(static_cast<i64>(start + size), SSystem::kSeekBegin),
                          "a next read from a stream that did not move fails on its own");
    return object;
}

}  // namespace ZerovaGL
