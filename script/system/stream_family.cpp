// The reader and writer families shared by the stream classes.
#include "script/system/stream_family.h"

#include <cstring>
#include <vector>

#include "runtime/file/buffered_file.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/array.h"
#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/builtins/number.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

// Implements the read and write methods that the stream classes share, and the tables that declare
// them. A call first gets its native stream through ReaderThis or WriterThis, then checks its
// arguments, and only then moves bytes; a failed step leaves an exception pending and returns
// null. Methods for single values share one function each way and are told apart by the data
// number of their table entry, which indexes kValueForms. Positioning methods need more than a
// stream and ask for the file with FileOf. Values are stored with the low byte first, in both
// directions.
constexpr const char16_t* kNotInputStream = u"this が InputStream ではありません";
constexpr const char16_t* kNotOutputStream = u"this が OutputStream ではありません";
constexpr u32 kVariableLength = 0x7FFFFFFF;
// readUTF takes its count from the data: it reads in pieces of this size,
// so memory grows only with bytes that are really there.
constexpr u32 kUTFPiece = 64 * 1024;

// Returns null so that a method can raise and leave in one statement.
PLObject* Raise(PLContext* ctx, const char16_t* message, const char16_t* exceptionClass) {
    ctx->RaiseError(message, exceptionClass);
    return nullptr;
}

// The file behind the wrapper, when the engine stream is one (for the
// positioning members); null without raising.
SSystem::SFileInterface* FileOf(PLObject* self) {
    // Callers check the stream with ReaderThis first, so a wrong this has already been reported
    // and null here means only that there is no file to position.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    return wrapper ? static_cast<SSystem::SFileInterface*>(
                         wrapper->CastNative(&SSystem::SFileInterface::classInfo))
                   : nullptr;
}

// A byte-array argument: a fixed-length script array, or null after
// raising the family's message.
PLArray* ByteArrayArgument(PLContext* ctx, PLObject** args, u32 count, bool reading) {
    // The element class is not checked here. Reading copes with wider elements in StoreByte, and
    // writing takes the low byte of each.
    PLObject* value = NativeArgument(args, count, 0);
    auto* array = value ? static_cast<PLArray*>(value->DynamicCast(&PLArray::classInfo)) : nullptr;
    if (!array) {
        ctx->RaiseError(
            reading ? u"read 引数 byte[] が null です" : u"write 引数 byte[] が null です",
            u"NullPointerException");
        return nullptr;
    }
    // A variable-length array shows this limit in place of a real length. Let through, it would
    // make the callers size their buffers at 0x7FFFFFFF bytes.
    if (array->GetLimit() == kVariableLength) {
        ctx->RaiseError(reading ? u"read 引数 byte[] が可変長配列です"
                                : u"write 引数 byte[] が可変長配列です");
        return nullptr;
    }
    return array;
}

// Stores a byte read (0 to 255) at the index as the array's elements hold
// it: a byte array, whose store refuses a value that does not fit, takes
// the byte's own bits (0x80 reads back as -128, as after an assignment of
// 128 to the element); an array of a wider element class the value itself.
void StoreByte(PLContext* ctx, PLArray* array, u32 index, u8 byte) {
    PLObject* value = ctx->NewInteger(byte, kIntegerInt64);
    if (PLClass* element = array->GetElementClass()) {
        // The explicit conversion is what lets 128 to 255 into a byte element; the plain store
        // would refuse them. The original is released because the converted value takes its place.
        PLObject* converted = element->ConvertValue(ctx, value, PLClass::kConvertExplicit);
        ctx->ReleaseObject(value);
        value = converted;
    }
    ctx->ReleaseObject(array->SetElementAt(ctx, index, value));
}

// The length of a fixed array: its length word.
u32 ArrayLength(PLArray* array) {
    // Meaningful only after ByteArrayArgument has turned variable-length arrays away.
    return array->GetLimit();
}

// The signs are tested before the casts, and two non-negative i64 values cannot overflow a u64
// sum. With length 8, offset 6 and length 2 pass, 6 and 3 do not, and 8 with 0 passes as an empty
// range.
bool RangeInside(i64 off, i64 len, u64 length) {
    return off >= 0 && len >= 0 && static_cast<u64>(off) + static_cast<u64>(len) <= length;
}

// The bytes of a (Uint8Pointer | ArrayBuffer b, int off, int len) call, or
// null after raising.
u8* BufferWindow(PLContext* ctx, PLObject** args, u32 count, bool reading, u32& len) {
    // off is relative to the object passed in and is moved to a position in the buffer when that
    // object is a pointer. On success len holds the checked count; on null it stays as the caller
    // set it.
    i64 off = NativeInteger(args, count, 1, 0);
    const i64 wanted = NativeInteger(args, count, 2, 0);
    const char16_t* range =
        reading ? u"read 引数の指標が範囲外です" : u"write 引数の指標が範囲外です";
    PLObject* value = NativeArgument(args, count, 0);
    auto* buffer = value
                       ? static_cast<PLArrayBuffer*>(value->DynamicCast(&PLArrayBuffer::classInfo))
                       : nullptr;
    if (!buffer) {
        auto* pointer = value ? static_cast<PLTypedArrayPointer*>(
                                    value->DynamicCast(&PLTypedArrayPointer::classInfo))
                              : nullptr;
        if (!pointer || !pointer->GetBuffer()) {
            ctx->RaiseError(reading ? u"read 引数 ArrayBuffer が null です"
                                    : u"write 引数 ArrayBuffer が null です",
                            u"NullPointerException");
            return nullptr;
        }
        // A pointer has bounds of its own, so it is tested before its offset is added. The buffer
        // is tested again below: a pointer of length 8 at offset 4 in a 10-byte buffer accepts
        // offset 2 with length 6, but 6 + 6 = 12 passes the buffer's end and is refused.
        if (!RangeInside(off, wanted, pointer->GetLength())) {
            ctx->RaiseError(range, u"IndexOutOfBoundsException");
            return nullptr;
        }
        off += pointer->GetOffset();
        buffer = pointer->GetBuffer();
    }
    if (!RangeInside(off, wanted, buffer->GetViewLength())) {
        ctx->RaiseError(range, u"IndexOutOfBoundsException");
        return nullptr;
    }
    len = static_cast<u32>(wanted);
    // Null means an exception was raised, so an empty range needs some other address. Callers test
    // len before touching the byte.
    static u8 nothing = 0;
    return len ? buffer->GetViewData() + off : &nothing;
}

// Width and failure texts of one kind of value. A null text marks a direction that no table
// offers: the unsigned kinds are only read, and the single-byte write is only written.
struct ValueForm {
    u32 bytes;
    const char16_t* readFailure;
    const char16_t* writeFailure;
};

// Indexed directly by an entry's data number, so the rows must stay in the order of the kStream
// constants. A row moved or inserted alone would change widths and messages without an error.
const ValueForm kValueForms[] = {
    {1, u"readBoolean が失敗しました", u"writeBoolean に失敗しました"},
    {1, u"readByte が失敗しました", u"writeByte に失敗しました"},
    {2, u"readChar が失敗しました", u"writeChar に失敗しました"},
    {2, u"readShort が失敗しました", u"writeShort に失敗しました"},
    {4, u"readInt が失敗しました", u"writeInt に失敗しました"},
    {8, u"readLong が失敗しました", u"writeLong に失敗しました"},
    {1, u"readUnsignedByte が失敗しました", nullptr},
    {2, u"readUnsignedShort が失敗しました", nullptr},
    {4, u"readFloat が失敗しました", u"writeFloat に失敗しました"},
    {8, u"readDouble が失敗しました", u"writeDouble に失敗しました"},
    {1, nullptr, u"write に失敗しました"},
};

// Copies instead of casting the pointer, so the bytes need no alignment. The bytes 01 02 give the
// u16 0x0201, which is 513. The caller must supply at least sizeof(T) bytes.
template <class T>
T LoadLittle(const u8* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);  // the machine is little-endian
    return value;
}

// Reads exactly `n` bytes, in one read of the stream (a buffered file
// gathers them all).
bool ReadExactly(SSystem::SInputStream* stream, void* out, u32 n) {
    // A short read counts as failure, and the bytes it did take are not put back into the stream.
    return stream->Read(out, n) == n;
}

// Each UTF-16 unit on its own as 1 to 3 bytes (surrogate halves too).
void AppendUnitUTF8(std::vector<u8>& out, char16_t unit) {
    // U+3042 is above 0x7FF and becomes E3 81 82. A character stored as a surrogate pair becomes 3
    // + 3 = 6 bytes rather than the 4 of standard UTF-8.
    if (unit < 0x80) {
        out.push_back(static_cast<u8>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<u8>(0xC0 | (unit >> 6)));
        out.push_back(static_cast<u8>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<u8>(0xE0 | (unit >> 12)));
        out.push_back(static_cast<u8>(0x80 | ((unit >> 6) & 0x3F)));
        out.push_back(static_cast<u8>(0x80 | (unit & 0x3F)));
    }
}

// Goes by the text's length and not by a terminator, so a zero unit inside the text is written as
// a zero byte.
std::vector<u8> UnitsUTF8(const SSystem::SString& text) {
    std::vector<u8> bytes;
    const char16_t* units = text.GetText();
    for (u32 i = 0; i < text.GetLength(); ++i)
        AppendUnitUTF8(bytes, units[i]);
    return bytes;
}

}  // namespace

// RandomAccessFile uses the same functions, so a failed check there also speaks of an InputStream.
SSystem::SInputStream* ReaderThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<SSystem::SInputStream>(ctx, self, kNotInputStream);
}

// Asks for the output side of the native object; one wrapper can pass both checks when its file
// reads and writes.
SSystem::SOutputStream* WriterThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<SSystem::SOutputStream>(ctx, self, kNotOutputStream);
}

// ---- reader family ----

PLObject* StreamReadBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    u32 len = 0;
    // The arguments are looked at only when there is a stream, so a call raises at most one
    // exception.
    u8* bytes = stream ? BufferWindow(ctx, args, count, true, len) : nullptr;
    if (!bytes)
        return nullptr;
    // Reads straight into the script's memory. An empty range answers 0 without touching the
    // stream, and the end of the data also gives 0, not -1.
    return ctx->NewInteger(len ? stream->Read(bytes, len) : 0, 7);
}

PLObject* StreamReadOne(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    if (!stream)
        return nullptr;
    u8 byte = 0;
    // The byte is widened before the choice, so 0xFF gives 255 and cannot be taken for the -1 that
    // marks the end.
    return ctx->NewInteger(stream->Read(&byte, 1) == 1 ? byte : -1, 7);
}

PLObject* StreamReadArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    PLArray* array = stream ? ByteArrayArgument(ctx, args, count, true) : nullptr;
    if (!array)
        return nullptr;
    // Script elements are not raw bytes, so the data is gathered here and then stored one element
    // at a time.
    std::vector<u8> bytes(ArrayLength(array));
    const u32 got = bytes.empty() ? 0 : stream->Read(bytes.data(), static_cast<u32>(bytes.size()));
    // Only the elements actually read are stored; the rest of the array keeps its old values.
    for (u32 i = 0; i < got; ++i)
        StoreByte(ctx, array, i, bytes[i]);
    return ctx->NewInteger(got, 7);
}

PLObject* StreamReadArrayRange(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    PLArray* array = stream ? ByteArrayArgument(ctx, args, count, true) : nullptr;
    if (!array)
        return nullptr;
    const i64 off = NativeInteger(args, count, 1, 0);
    const i64 len = NativeInteger(args, count, 2, 0);
    // Must come before the buffer is sized: len is the script's number, and only here is it known
    // to be non-negative and no longer than the array. The casts to u32 below rely on it too.
    if (!RangeInside(off, len, ArrayLength(array)))
        return Raise(ctx, u"read 引数の指標が範囲外です", u"IndexOutOfBoundsException");
    std::vector<u8> bytes(static_cast<size_t>(len));
    const u32 got = len ? stream->Read(bytes.data(), static_cast<u32>(len)) : 0;
    // Element off receives the first byte; the elements before off and after off + got are left
    // alone.
    for (u32 i = 0; i < got; ++i)
        StoreByte(ctx, array, static_cast<u32>(off) + i, bytes[i]);
    return ctx->NewInteger(got, 7);
}

PLObject* StreamSkip(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    // Comes before the seek test so that a wrong this is reported as such and not as a file that
    // cannot seek.
    if (!ReaderThis(ctx, self))
        return nullptr;
    SSystem::SFileInterface* file = FileOf(self);
    if (!file || !file->IsSeekable())
        return Raise(ctx, u"シークできません", u"IOException");
    const i64 n = NativeInteger(args, count, 0, 0);
    // Skipping never goes backwards: zero and negative counts answer 0 and leave the position.
    if (n <= 0)
        return ctx->NewInteger(0, 7);
    const u64 before = file->GetPosition();
    const u64 after = file->Seek(n, SSystem::kSeekCurrent);
    // Answers the distance really moved, from the position Seek returns: from 10 to 15 is 5.
    return ctx->NewInteger(static_cast<i64>(after - before), 7);
}

// Reports 0 whatever the stream holds and does not look at this. A script must not take the 0 for
// the end of the data.
PLObject* StreamAvailable(PLContext* ctx, std::uintptr_t, PLObject*, PLObject**, u32) {
    return ctx->NewInteger(0, 7);
}

// Drops the native object from the wrapper while the script object lives on. Later reads are then
// turned away by ReaderThis.
PLObject* StreamCloseInput(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLNativeObject* wrapper = PLNativeObject::AsWrapper(self))
        wrapper->AttachObject(nullptr);
    else
        ctx->RaiseError(kNotInputStream);
    return nullptr;
}

// The position is kept as the member @mark on the script object, not in the native stream. The
// readlimit argument is not used, so a mark does not expire after some number of bytes.
PLObject* StreamMark(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (!ReaderThis(ctx, self))
        return nullptr;
    SSystem::SFileInterface* file = FileOf(self);
    const i64 position = file ? static_cast<i64>(file->GetPosition()) : 0;
    PLObject* target = self->Dereference();
    // A second mark assigns to the existing member, so only the latest position is remembered.
    if (PLObject* mark = target->FindMember(ctx, u"@mark")) {
        PLObject* value = ctx->NewInteger(position, 7);
        PLObject* assigned = mark->Assign(ctx, value);
        ctx->ReleaseObject(assigned);
        ctx->ReleaseObject(value);
        ctx->ReleaseObject(mark);
    } else {
        ctx->ReleaseObject(target->DefineMember(ctx, u"@mark", ctx->NewInteger(position, 7)));
    }
    return nullptr;
}

// Goes back to the position StreamMark stored and keeps the mark, so reset can be repeated. With
// no mark set the position does not move and nothing is raised.
PLObject* StreamReset(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (!ReaderThis(ctx, self))
        return nullptr;
    PLObject* mark = self->Dereference()->FindMember(ctx, u"@mark");
    i64 position = 0;
    PLObject* value = mark ? mark->Dereference() : nullptr;
    SSystem::SFileInterface* file = FileOf(self);
    if (value && value->GetInteger(position) && file)
        NBX_IGNORE_STATUS(file->Seek(position, SSystem::kSeekBegin),
                          "reset reports nothing; the position shows where it went");
    // Released only after the seek, because value was reached through this member.
    ctx->ReleaseObject(mark);
    return nullptr;
}

PLObject* StreamMarkSupported(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (!ReaderThis(ctx, self))
        return nullptr;
    SSystem::SFileInterface* file = FileOf(self);
    // Answers whether the file can seek, since reset works by seeking.
    return ctx->NewBoolean(file && file->IsSeekable());
}

// Reads one value of the kind given by the entry's data number: kValueForms supplies the width,
// the switch the way to interpret the bytes.
PLObject* StreamReadValue(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    if (!stream)
        return nullptr;
    const ValueForm& form = kValueForms[data];
    // Eight bytes hold the widest kinds, long and double.
    u8 bytes[8] = {};
    if (!ReadExactly(stream, bytes, form.bytes))
        return Raise(ctx, form.readFailure, u"IOException");
    switch (data) {
        case kStreamBoolean:
            return ctx->NewBoolean(bytes[0] != 0);
        case kStreamByte:
            // The signed cast makes 0xFF come out as -1; the unsigned reader below gives 255 for
            // the same byte.
            return ctx->NewInteger(static_cast<i8>(bytes[0]), 4);
        case kStreamChar:
            // Char is unsigned and short signed: the bytes FF FF are 65535 here and -1 there.
            return ctx->NewInteger(LoadLittle<u16>(bytes), 4);
        case kStreamShort:
            return ctx->NewInteger(LoadLittle<i16>(bytes), 3);
        case kStreamInt:
            return ctx->NewInteger(LoadLittle<i32>(bytes), 5);
        case kStreamLong:
            return ctx->NewInteger(LoadLittle<i64>(bytes), 7);
        case kStreamUnsignedByte:
            return ctx->NewInteger(bytes[0], 5);
        case kStreamUnsignedShort:
            return ctx->NewInteger(LoadLittle<u16>(bytes), 5);
        case kStreamFloat:
            return ctx->NewNumber(LoadLittle<float>(bytes));
        // Stands for kStreamDouble, the one remaining kind in the reader table. A new reader kind
        // needs its own case, or its bytes would be taken for a double.
        default:
            return ctx->NewNumber(LoadLittle<double>(bytes));
    }
}

// Needs the buffered file itself, because ReadLine belongs to that class and not to the general
// stream.
PLObject* StreamReadLine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    auto* file = wrapper ? static_cast<SSystem::SBufferedFile*>(
                               wrapper->CastNative(&SSystem::SBufferedFile::classInfo))
                         : nullptr;
    if (!file) {
        ctx->RaiseError(u"readLine の this が InputStream ではありません");
        return nullptr;
    }
    SSystem::SString line;
    // Nothing read means the end, and null says so. An empty line still has its line end here and
    // comes back as the empty text, so scripts can tell the two apart.
    if (file->ReadLine(line) == 0)
        return nullptr;
    int length = static_cast<int>(line.GetLength());
    const char16_t* text = line.GetText();
    // Takes off one line end and no more: "ab\r\n" goes from 4 to 3 to 2 characters, while
    // "ab\n\n" would lose only its last.
    if (length > 0 && text[length - 1] == u'\n') {
        --length;
        if (length > 0 && text[length - 1] == u'\r')
            --length;
    } else if (length > 0 && text[length - 1] == u'\r') {
        --length;
    }
    return ctx->NewString(SSystem::SString(text, length));
}

// Reads what StreamWriteUTF writes: a 4-byte count, low byte first, then that many bytes of text.
// The count is in bytes, not characters.
PLObject* StreamReadUTF(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SInputStream* stream = ReaderThis(ctx, self);
    if (!stream)
        return nullptr;
    constexpr const char16_t* kFailure = u"readUTF が失敗しました";
    u8 countBytes[4];
    if (!ReadExactly(stream, countBytes, 4))
        return Raise(ctx, kFailure, u"IOException");
    const u32 wanted = LoadLittle<u32>(countBytes);
    // Never trust the count for an allocation: gather what really arrives.
    std::vector<u8> bytes;
    while (bytes.size() < wanted) {
        // The last piece is cut to what is still wanted: a count of 100000 is read as 65536 and
        // then 34464.
        const u32 piece = std::min<u32>(kUTFPiece, wanted - static_cast<u32>(bytes.size()));
        const size_t at = bytes.size();
        bytes.resize(at + piece);
        // A count larger than the data fails at the first short piece, so the buffer never runs
        // more than one piece ahead of the bytes that arrived.
        if (!ReadExactly(stream, bytes.data() + at, piece))
            return Raise(ctx, kFailure, u"IOException");
    }
    SSystem::SString text;
    // DecodeText takes its size as an int, so larger data is not passed on. A count of 0 skips the
    // decoding and gives the empty text.
    if (!bytes.empty() && bytes.size() <= 0x7FFFFFFF)
        NBX_IGNORE_STATUS(SSystem::DecodeText(text, SSystem::kEncodingUTF8, bytes.data(),
                                              static_cast<int>(bytes.size())),
                          "the count of characters is not needed");
    return ctx->NewString(text);
}

// ---- writer family ----

PLObject* StreamWriteBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    u32 len = 0;
    u8* bytes = stream ? BufferWindow(ctx, args, count, false, len) : nullptr;
    // An empty range writes nothing and is no error. A short write raises, though the bytes
    // already taken by the stream stay written.
    if (bytes && len && stream->Write(bytes, len) != len)
        ctx->RaiseError(u"write に失敗しました", u"IOException");
    return nullptr;
}

namespace {

// Callers must have checked the range against the array. The elements are gathered first so that
// the stream gets one write.
void WriteElements(PLContext* ctx, SSystem::SOutputStream* stream, PLArray* array, u32 off,
                   u32 len) {
    std::vector<u8> bytes(len);
    for (u32 i = 0; i < len; ++i)
        bytes[i] = static_cast<u8>(array->GetElementInteger(ctx, off + i));
    if (len && stream->Write(bytes.data(), len) != len)
        ctx->RaiseError(u"write に失敗しました", u"IOException");
}

}  // namespace

PLObject* StreamWriteArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    PLArray* array = stream ? ByteArrayArgument(ctx, args, count, false) : nullptr;
    // No range check is needed, since the count is the array's own length.
    if (array)
        WriteElements(ctx, stream, array, 0, ArrayLength(array));
    return nullptr;
}

PLObject* StreamWriteArrayRange(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    PLArray* array = stream ? ByteArrayArgument(ctx, args, count, false) : nullptr;
    if (!array)
        return nullptr;
    const i64 off = NativeInteger(args, count, 1, 0);
    const i64 len = NativeInteger(args, count, 2, 0);
    // The check runs on the full 64-bit numbers; narrowing them to u32 first could turn an offset
    // that is out of range into a valid one.
    if (!RangeInside(off, len, ArrayLength(array)))
        return Raise(ctx, u"write 引数の指標が範囲外です", u"IndexOutOfBoundsException");
    WriteElements(ctx, stream, array, static_cast<u32>(off), static_cast<u32>(len));
    return nullptr;
}

// Asks for the buffered file, the class that has the Flush, so a wrapper around another kind of
// stream is refused here.
PLObject* StreamFlush(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    auto* file = wrapper ? static_cast<SSystem::SBufferedFile*>(
                               wrapper->CastNative(&SSystem::SBufferedFile::classInfo))
                         : nullptr;
    if (!file)
        ctx->RaiseError(u"OutputStream.flush の this が OutputStream ではありません");
    else
        NBX_IGNORE_STATUS(file->Flush(), "flush reports nothing to scripts");
    return nullptr;
}

// Works as StreamCloseInput does and differs in the message. A later write then fails in
// WriterThis.
PLObject* StreamCloseOutput(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLNativeObject* wrapper = PLNativeObject::AsWrapper(self))
        wrapper->AttachObject(nullptr);
    else
        ctx->RaiseError(kNotOutputStream);
    return nullptr;
}

// The counterpart of StreamReadValue: puts the value's bytes into a common buffer and writes as
// many of them as the form's width says.
PLObject* StreamWriteValue(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                           u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    if (!stream)
        return nullptr;
    u8 bytes[8] = {};
    const ValueForm& form = kValueForms[data];
    if (data == kStreamFloat) {
        // Narrowed to float before the copy; the first 4 bytes of a double would not be the same
        // number.
        const float value = static_cast<float>(NativeNumber(args, count, 0, 0.0));
        std::memcpy(bytes, &value, 4);
    } else if (data == kStreamDouble) {
        const double value = NativeNumber(args, count, 0, 0.0);
        std::memcpy(bytes, &value, 8);
    } else {
        i64 value = NativeInteger(args, count, 0, 0);
        // A boolean goes by truth and not by its low byte: the number 256 has a low byte of 0 but
        // is written as 1.
        if (data == kStreamBoolean) {
            PLObject* argument = NativeArgument(args, count, 0);
            value = argument && argument->IsTrue() ? 1 : 0;
        }
        // All 8 bytes are copied and the form's width cuts them. writeShort(70000), which is
        // 0x11170, writes 70 11 and so stores 0x1170, or 4464.
        std::memcpy(bytes, &value, 8);  // the low bytes first
    }
    if (stream->Write(bytes, form.bytes) != form.bytes)
        ctx->RaiseError(form.writeFailure, u"IOException");
    return nullptr;
}

// Writes two bytes for each UTF-16 unit, low byte first, so "A" becomes 41 00. Neither a count nor
// an end mark is written; a reader must know the length and can take the units back with readChar.
PLObject* StreamWriteChars(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    if (!stream)
        return nullptr;
    const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
    std::vector<u8> bytes;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        bytes.push_back(static_cast<u8>(text.GetText()[i] & 0xFF));
        bytes.push_back(static_cast<u8>(text.GetText()[i] >> 8));
    }
    const u32 n = static_cast<u32>(bytes.size());
    if (n && stream->Write(bytes.data(), n) != n)
        ctx->RaiseError(u"writeChars に失敗しました", u"IOException");
    return nullptr;
}

// Writes the length in bytes and then the text. "é" is one character but two bytes, giving 02 00
// 00 00 C3 A9.
PLObject* StreamWriteUTF(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    if (!stream)
        return nullptr;
    const std::vector<u8> bytes = UnitsUTF8(NativeTextOrEmpty(args, count, 0));
    // Taken after the conversion, because the reader needs the number of bytes that follow and not
    // the text's length.
    const u32 n = static_cast<u32>(bytes.size());
    u8 countBytes[4];
    std::memcpy(countBytes, &n, 4);
    NBX_IGNORE_STATUS(stream->Write(countBytes, 4), "the count's write is not checked");
    if (n && stream->Write(bytes.data(), n) != n)
        ctx->RaiseError(u"writeUTF に失敗しました", u"IOException");
    return nullptr;
}

PLObject* StreamPrintf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SSystem::SOutputStream* stream = WriterThis(ctx, self);
    // Without this test count - 1 would wrap below zero, and args + 1 would point past the
    // arguments.
    if (!stream || count == 0)
        return nullptr;
    SSystem::SString text;
    // The first argument is the format; the rest are passed on as its values.
    ctx->FormatText(text, NativeTextOrEmpty(args, count, 0), args + 1, count - 1);
    SSystem::SArray<unsigned char> bytes;
    const int n =
        SSystem::EncodeText(bytes, SSystem::kEncodingUTF8, text.GetText(), text.GetLength());
    // An empty result writes nothing and still returns the stream.
    if (n > 0 && stream->Write(bytes.GetData(), static_cast<u32>(n)) != static_cast<u32>(n)) {
        ctx->RaiseError(u"printf に失敗しました", u"IOException");
        return nullptr;
    }
    // Returns the stream itself so that calls can be chained. The added reference belongs to the
    // caller, as with the new objects other methods return.
    PLObject* result = self->Dereference();
    result->AddRef();
    return result;
}

// ---- tables ----

const PLMethodEntry kStreamReadMethods[5] = {
    {u"read", 3, 0, StreamReadBuffer, u"int", u"Uint8Pointer b, int off, int len"},
    {u"read", 3, 0, StreamReadBuffer, u"int", u"ArrayBuffer b, int off, int len"},
    {u"read", 0, 0, StreamReadOne, u"int", u""},
    {u"read", 1, 0, StreamReadArray, u"int", u"byte[] b"},
    {u"read", 3, 0, StreamReadArrayRange, u"int", u"byte[] b, int off, int len"},
};

// One function serves the whole table; the last column picks the form. The declared type and that
// number must agree, since the function goes by the number alone.
const PLMethodEntry kStreamValueReaders[10] = {
    {u"readBoolean", 0, 0, StreamReadValue, u"boolean", u"", kStreamBoolean},
    {u"readByte", 0, 0, StreamReadValue, u"byte", u"", kStreamByte},
    {u"readChar", 0, 0, StreamReadValue, u"char", u"", kStreamChar},
    {u"readShort", 0, 0, StreamReadValue, u"short", u"", kStreamShort},
    {u"readInt", 0, 0, StreamReadValue, u"int", u"", kStreamInt},
    {u"readLong", 0, 0, StreamReadValue, u"long", u"", kStreamLong},
    {u"readUnsignedByte", 0, 0, StreamReadValue, u"int", u"", kStreamUnsignedByte},
    {u"readUnsignedShort", 0, 0, StreamReadValue, u"int", u"", kStreamUnsignedShort},
    {u"readFloat", 0, 0, StreamReadValue, u"float", u"", kStreamFloat},
    {u"readDouble", 0, 0, StreamReadValue, u"double", u"", kStreamDouble},
};

// write(int) is the odd one here: it goes through StreamWriteValue with a form of its own, which
// gives it the message for write and not the one for writeByte.
const PLMethodEntry kStreamWriteMethods[5] = {
    {u"write", 3, 0, StreamWriteBuffer, nullptr, u"Uint8Pointer b, int off, int len"},
    {u"write", 3, 0, StreamWriteBuffer, nullptr, u"ArrayBuffer b, int off, int len"},
    {u"write", 1, 0, StreamWriteValue, nullptr, u"int b", kStreamWriteOneByte},
    {u"write", 1, 0, StreamWriteArray, nullptr, u"byte[] b"},
    {u"write", 3, 0, StreamWriteArrayRange, nullptr, u"byte[] b, int off, int len"},
};

// There are no unsigned writers because the bytes are the same: writeByte(200) reads back as 200
// with readUnsignedByte and as -56 with readByte. The last two entries handle text and carry no
// data number.
const PLMethodEntry kStreamValueWriters[10] = {
    {u"writeBoolean", 1, 0, StreamWriteValue, nullptr, u"boolean v", kStreamBoolean},
    {u"writeByte", 1, 0, StreamWriteValue, nullptr, u"int v", kStreamByte},
    {u"writeShort", 1, 0, StreamWriteValue, nullptr, u"int v", kStreamShort},
    {u"writeChar", 1, 0, StreamWriteValue, nullptr, u"int v", kStreamChar},
    {u"writeInt", 1, 0, StreamWriteValue, nullptr, u"int v", kStreamInt},
    {u"writeLong", 1, 0, StreamWriteValue, nullptr, u"long v", kStreamLong},
    {u"writeFloat", 1, 0, StreamWriteValue, nullptr, u"float v", kStreamFloat},
    {u"writeDouble", 1, 0, StreamWriteValue, nullptr, u"double v", kStreamDouble},
    {u"writeChars", 1, 0, StreamWriteChars, nullptr, u"String s"},
    {u"writeUTF", 1, 0, StreamWriteUTF, nullptr, u"String s"},
};

}  // namespace Pellion
