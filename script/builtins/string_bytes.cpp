// The String members over byte buffers: the constructors from 16-bit units,
// encoding guesses, encoding and decoding in the five text encodings,
// Base64 and hexadecimal.
#include <cstring>
#include <vector>

#include "runtime/parse/parser_error.h"
#include "runtime/string/base64.h"
#include "runtime/string/hex.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/string.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

// Moves text between String objects and byte buffers, with the natives first and the two functions
// that bind them to script names last. Members working on a text get it through ThisString, which
// raises the exception itself, so its callers just return null. Members working on bytes get them
// through ByteArgument and follow its outcome: null after a raised exception, a neutral result
// without a buffer, and the real work otherwise. Conversions that stop early keep what they have
// produced and raise nothing here.
PLString* ThisString(PLContext* ctx, PLObject* self, const char16_t* message) {
    auto* text = self ? static_cast<PLString*>(self->DynamicCast(&PLString::classInfo)) : nullptr;
    if (!text)
        ctx->RaiseError(message);
    return text;
}

PLObject* InitFromUnits(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisString(ctx, self, u"String 構築関数の this が String ではありません");
    if (!text)
        return nullptr;
    PLTypedArrayPointer* pointer = count ? AsTypedPointer(args[0]) : nullptr;
    u32 bytes = 0;
    const u8* data = pointer ? pointer->GetData(bytes) : nullptr;
    // Rounds down to whole units, so 7 bytes give 3 units and the last byte is ignored. Without a
    // pointer bytes is still 0 and the vector is empty, which is why the copy below is guarded:
    // data is null then.
    std::vector<char16_t> units(bytes / 2);
    // The bytes are copied instead of being read through a char16_t pointer, as a byte address
    // need not be aligned for 16-bit access.
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * 2);
    i64 wanted = IntegerArgument(args, count, 1, -1);
    // A missing or negative count, or one beyond the buffer, means reading up to the first zero
    // unit. With 10 bytes a count of 5 is accepted as it is, while 6 would need 12 bytes and
    // starts the search. Doubling a non-negative i64 cannot overflow a u64.
    if (wanted < 0 || static_cast<u64>(wanted) * 2 > bytes) {
        wanted = 0;
        // Bounded by the number of units, so a buffer without a zero unit is taken whole.
        while (static_cast<size_t>(wanted) < units.size() && units[wanted] != 0)
            ++wanted;
    }
    text->SetText(SSystem::SString(units.data(), static_cast<int>(wanted)));
    return nullptr;
}

PLObject* AnalyzeEncoding(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const u8* bytes = nullptr;
    u32 length = 0;
    // The two numbers are the positions of the buffer and its length among the arguments. Decode
    // passes 1 and 2 instead, because its encoding comes first.
    switch (ByteArgument(ctx, args, count, 0, 1, bytes, length)) {
        case PLByteArgument::kRaised:
            return nullptr;
        case PLByteArgument::kNoBuffer:
            // Without a buffer there is nothing to examine; the script gets -1 and no exception.
            return ctx->NewInteger(-1, 7);
        case PLByteArgument::kBytes:
            break;
    }
    return ctx->NewInteger(SSystem::DetectEncoding(bytes, static_cast<int>(length)), 7);
}

PLObject* EncodeTo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisString(ctx, self, u"String.encodeTo 関数の this が String ではありません");
    if (!text)
        return nullptr;
    SSystem::SArray<unsigned char> bytes;
    const int encoding = static_cast<int>(IntegerArgument(args, count, 0, 0));
    const int made = SSystem::EncodeText(bytes, encoding, text->GetText().GetText(),
                                         static_cast<int>(text->GetText().GetLength()));
    // The count EncodeText returns decides: at zero or below, the script gets a pointer of length
    // 0 whatever the array holds, and no exception is raised here.
    return NewBytePointer(ctx, bytes.GetData(), made > 0 ? bytes.GetLength() : 0);
}

PLObject* Decode(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const u8* bytes = nullptr;
    u32 length = 0;
    SSystem::SString out;
    switch (ByteArgument(ctx, args, count, 1, 2, bytes, length)) {
        case PLByteArgument::kRaised:
            return nullptr;
        case PLByteArgument::kNoBuffer:
            // Nothing has been written to out yet, so a missing buffer decodes to an empty text. A
            // buffer of length 0 ends the same way, as DecodeText is skipped for it.
            return ctx->NewString(out);
        case PLByteArgument::kBytes:
            break;
    }
    const int encoding = static_cast<int>(IntegerArgument(args, count, 0, 0));
    if (length)
        NBX_IGNORE_STATUS(SSystem::DecodeText(out, encoding, bytes, static_cast<int>(length)),
                          "bytes that do not decode give the text decoded before them");
    return ctx->NewString(out);
}

// The text of a byte-buffer argument made by `encode`; empty without a
// buffer, null when the length was refused.
template <typename Encoder>
PLObject* EncodeBytes(PLContext* ctx, PLObject** args, u32 count, Encoder encode) {
    const u8* bytes = nullptr;
    u32 length = 0;
    SSystem::SString out;
    const PLByteArgument got = ByteArgument(ctx, args, count, 0, 1, bytes, length);
    if (got == PLByteArgument::kRaised)
        return nullptr;
    // Without a buffer the encoder is not called and out stays empty. EncodeBase64 and EncodeHex
    // differ only in the function they pass in, so argument handling belongs here.
    if (got == PLByteArgument::kBytes)
        encode(out, bytes, length);
    return ctx->NewString(out);
}

PLObject* EncodeBase64(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    return EncodeBytes(ctx, args, count, [](SSystem::SString& out, const u8* bytes, u32 length) {
        SSystem::EncodeBase64(out, bytes, length);
    });
}

PLObject* EncodeHex(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    return EncodeBytes(ctx, args, count, [](SSystem::SString& out, const u8* bytes, u32 length) {
        SSystem::EncodeHex(out, bytes, length);
    });
}

PLObject* DecodeBase64(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLString* text =
        ThisString(ctx, self, u"String.decodeBase64 関数の this が String ではありません");
    if (!text)
        return nullptr;
    SSystem::SArray<unsigned char> bytes;
    // A bad character ends the decoding; what came before it is kept.
    NBX_IGNORE_STATUS(SSystem::DecodeBase64(bytes, text->GetText().GetText(),
                                            static_cast<int>(text->GetText().GetLength())),
                      "a bad character ends the decoding; what came before it is kept");
    // The length is that of the bytes decoded so far, so a script notices a bad character only by
    // a result shorter than expected.
    return NewBytePointer(ctx, bytes.GetData(), bytes.GetLength());
}

PLObject* DecodeHex(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLString* text =
        ThisString(ctx, self, u"String.decodeHex 関数の this が String ではありません");
    if (!text)
        return nullptr;
    SSystem::SArray<unsigned char> bytes;
    NBX_IGNORE_STATUS(SSystem::DecodeHex(bytes, text->GetText().GetText(),
                                         static_cast<int>(text->GetText().GetLength())),
                      "a bad digit ends the decoding; what came before it is kept");
    // For the text "41zz" this is a single byte, 0x41: the first pair is decoded and the z ends
    // the work.
    return NewBytePointer(ctx, bytes.GetData(), bytes.GetLength());
}

}  // namespace

void DeclareStringUnitConstructors(PLClass* cls, PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // Both rows lead to InitFromUnits. The form with one parameter leaves its count at the default
    // of -1, so the text ends at the first zero unit; the form with two can name the length.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, InitFromUnits, nullptr, u"Uint16Pointer value"},
        {u"<init>", 2, 0, InitFromUnits, nullptr, u"Uint16Pointer value, int count"},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
}

void DeclareStringByteMembers(PLClass* cls, PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // These three work on the String they are called on, so their natives begin with ThisString,
    // and none of them changes it.
    const PLMethodEntry methods[] = {
        {u"encodeTo", 1, kConstMethod, EncodeTo, u"Uint8Pointer", u"int encoding"},
        {u"decodeBase64", 0, kConstMethod, DecodeBase64, u"Uint8Pointer", u""},
        {u"decodeHex", 0, kConstMethod, DecodeHex, u"Uint8Pointer", u""},
    };
    cls->DeclareMethods(ctx, &tracer, methods);
    // These take their bytes as arguments, and their natives ignore this, hence the separate call
    // for static methods. The parameter count includes the one with a default: decode is declared
    // with 3 although a script may leave out nLength.
    const PLMethodEntry staticMethods[] = {
        {u"analyzeEncoding", 2, 0, AnalyzeEncoding, u"int",
         u"Uint8Pointer ptrSrc, int nLength = -1"},
        {u"decode", 3, 0, Decode, u"String",
         u"int encoding, Uint8Pointer ptrSrc, int nLength = -1"},
        {u"encodeBase64", 2, 0, EncodeBase64, u"String", u"Uint8Pointer ptrSrc, int nLength = -1"},
        {u"encodeHex", 2, 0, EncodeHex, u"String", u"Uint8Pointer ptrSrc, int nLength = -1"},
    };
    cls->DeclareStaticMethods(ctx, &tracer, staticMethods);
}

}  // namespace Pellion
