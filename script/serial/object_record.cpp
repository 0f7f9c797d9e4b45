// The byte form of script values: framed records {u32 length, tag, class
// name, content}; each value class writes and reads its own content.
#include <vector>

#include "script/builtins/array.h"
#include "script/class/class.h"
#include "script/class/dynamic_object.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/serial/serial_scope.h"

namespace Pellion {

namespace {

// These share one byte with the type codes up to kTypePointer, so they must stay clear of them.
// The numbers are part of the stored form: changing one makes existing records unreadable.
enum : u8 {
    kTagHashMap = 13,
    kTagNamedClass = 14,
    kTagNull = 255,
};

// The value must not be null; WriteRecord deals with null before calling this. A type code up to
// kTypePointer is its own tag and needs a case in ReadRecord, or it would be read back there as a
// named class.
u8 RecordTag(PLContext* ctx, PLObject* value) {
    const u32 code = value->GetTypeCode();
    if (code <= kTypePointer)
        return static_cast<u8>(code);
    PLClass* cls = value->GetClass();
    // A value without a class shares the hash map's tag and so comes back with the HashMap class.
    // Other values are stored by class name.
    return !cls || cls == ctx->GetCachedClass(kCacheHashMap) ? kTagHashMap : kTagNamedClass;
}

// One framed record from a stream that cannot say how much it holds: the
// frame's bytes are gathered (in pieces, so a false length allocates only
// what really comes) and read from memory.
PLObject* ReadFramedFromPlainStream(PLContext* ctx, SSystem::SInputStream* stream, u32 length) {
    std::vector<u8> bytes;
    constexpr u32 kPiece = 64u << 10;
    while (bytes.size() < length) {
        // A length of 150000 is asked for as 65536, 65536 and then 18928 bytes, provided each read
        // is filled.
        const u32 want = std::min<u32>(kPiece, length - static_cast<u32>(bytes.size()));
        const size_t at = bytes.size();
        bytes.resize(at + want);
        const u32 got = stream->Read(bytes.data() + at, want);
        // A read may give less than was asked. Shrinking to the bytes that came lets the next
        // piece follow without a gap, and a read of zero ends the loop with a shorter buffer.
        bytes.resize(at + got);
        if (got == 0)
            break;
    }
    // The buffer is itself the frame, so no frame is entered for it. Nested values see a
    // PLByteReader and take the framed path in ReadFromStream.
    PLByteReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    return PLObject::ReadRecord(ctx, &reader);
}

}  // namespace

NBXError PLObject::WriteToStream(PLObject* value, PLContext* ctx, SSystem::SOutputStream* stream) {
    auto* writer = static_cast<PLByteWriter*>(stream->DynamicCast(&PLByteWriter::classInfo));
    if (!writer) {
        // The length goes in front: gather the record in memory first.
        PLByteWriter gathered;
        // The second call finds a PLByteWriter and does the real work. Nesting is not counted
        // twice, because the scope is opened in WriteRecord and not here.
        const NBXError error = WriteToStream(value, ctx, &gathered);
        const u32 size = gathered.GetSize();
        // The bytes are sent even when the record failed: they then hold just its zero length, and
        // the error is returned afterwards.
        if (stream->Write(gathered.GetBytes().data(), size) != size)
            return NBX_FAILURE;
        return error;
    }
    // Room for the length is reserved first and filled in once the size is known. For a null
    // written at offset 100, the tag lands at 104, the writer ends at 105, and a length of 1 is
    // patched in at 100.
    const u32 lengthAt = writer->GetSize();
    if (!WriteU32(writer, 0))
        return NBX_FAILURE;
    const u32 start = writer->GetSize();
    const NBXError error = WriteRecord(value, ctx, writer);
    if (error != NBX_SUCCESS) {
        writer->Truncate(start);  // a failed record leaves a zero length
        return error;
    }
    writer->PatchU32(lengthAt, writer->GetSize() - start);
    return NBX_SUCCESS;
}

NBXError PLObject::WriteRecord(PLObject* value, PLContext* ctx, SSystem::SOutputStream* stream) {
    // The scope stays open while the content is written, so a value that turns up again inside
    // itself is found on the path and refused.
    const PLSerialScope scope(value);
    if (!scope.Entered())
        return NBX_FAILURE;
    NBXError error = NBX_SUCCESS;
    if (!value) {
        error = WriteU8(stream, kTagNull) ? NBX_SUCCESS : NBX_FAILURE;
    } else {
        const u8 tag = RecordTag(ctx, value);
        if (!WriteU8(stream, tag))
            return NBX_FAILURE;
        // GetClass cannot be null here, since RecordTag picks this tag only for a value that has a
        // class.
        if (tag == kTagNamedClass && stream->WriteString(value->GetClass()->GetName()) != 0)
            return NBX_FAILURE;
        error = value->WriteContent(ctx, stream);
    }
    // A content writer may have ignored a failure further down. The outermost call turns the run
    // flag into an error so that such a record is not reported as written.
    if (scope.IsOutermost() && PLSerialScope::RunFailed() && error == NBX_SUCCESS)
        error = NBX_FAILURE;
    return error;
}

PLObject* PLObject::ReadFromStream(PLContext* ctx, SSystem::SInputStream* stream) {
    u32 length = 0;
    if (!ReadU32(stream, length))
        return nullptr;
    auto* reader = static_cast<PLByteReader*>(stream->DynamicCast(&PLByteReader::classInfo));
    if (!reader)
        return ReadFramedFromPlainStream(ctx, stream, length);
    u32 frameEnd = 0;
    u32 outerEnd = 0;
    // The two ends filled in here belong together and must be handed back to LeaveFrame.
    if (!reader->EnterFrame(length, frameEnd, outerEnd)) {
        reader->SkipRest();  // a frame longer than its parent's
        return nullptr;
    }
    PLObject* value = ReadRecord(ctx, reader);
    // The frame is left for a null result too, so a record that failed halfway is closed before
    // the parent reads on.
    reader->LeaveFrame(frameEnd, outerEnd);
    return value;
}

// Builds an empty value of the kind the tag names, then lets its ReadContent fill it. Null is the
// answer for a stored null as well as for any failure, so callers cannot tell the two apart.
PLObject* PLObject::ReadRecord(PLContext* ctx, SSystem::SInputStream* stream) {
    // A value being read has no identity to compare, but it still counts towards the depth and
    // value bounds.
    const PLSerialScope scope(nullptr);
    if (!scope.Entered())
        return nullptr;
    u8 tag = kTagNull;
    if (!ReadU8(stream, tag))
        return nullptr;
    PLObject* value = nullptr;
    switch (tag) {
        case kTypeNumber:
            value = ctx->NewNumber(0.0);
            break;
        case kTypeInteger:
            value = ctx->NewInteger(0, 7);
            break;
        case kTypeBoolean:
            value = ctx->NewBoolean(false);
            break;
        case kTypeString:
            value = ctx->NewString(SSystem::SString());
            break;
        case kTypeArray:
            value = ctx->NewArray(2147483647u, nullptr);
            break;
        case kTypeReference:
            value = ctx->NewReference(nullptr);
            break;
        case kTypePointer:
            value = ctx->NewPointer(nullptr, nullptr);
            break;
        case kTagHashMap:
            value = new PLDynamicObject(ctx->GetCachedClass(kCacheHashMap), kTypeDynamicObject);
            break;
        case kTagNull:
            return nullptr;
        // kTagNamedClass has no case of its own and arrives here with any unknown tag. Such a
        // record gives null unless a name follows for which ConstructRestorable can build an
        // instance.
        default: {
            SSystem::SString name;
            if (stream->ReadString(name) != 0)
                return nullptr;
            value = ConstructRestorable(ctx, name);
            break;
        }
    }
    if (!value)
        return nullptr;
    // Content that cannot be read whole gives null, not a half-made value.
    if (value->ReadContent(ctx, stream) != NBX_SUCCESS ||
        (scope.IsOutermost() && PLSerialScope::RunFailed())) {
        // The value has not been handed to anyone yet, so it is released here. The run flag also
        // catches a bound hit deeper down that a nested read had turned into a plain null member.
        ctx->ReleaseObject(value);
        return nullptr;
    }
    return value;
}

}  // namespace Pellion
