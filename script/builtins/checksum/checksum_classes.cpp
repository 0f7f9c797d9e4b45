// CRC32Context, MD5DigestContext and Randomizer: the script surface of the
// codec library's CRC-32, MD5 and time-seeded generator.
#include "script/builtins/checksum/checksum_classes.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/native_arguments.h"
#include "script/core/context.h"

// Lets scripts compute CRC-32 values and MD5 digests over memory they point to, and draw random
// numbers. Each native function first casts `this`, then checks its arguments, and only then
// touches the codec context inside the instance. Data is fed piece by piece through "stream", so
// the context carries state from call to call; an MD5 digest also needs "flush" after the last
// piece. The class objects install a template instance before declaring members, and the
// Instantiate overrides decide whether a new object inherits the template's state or starts
// afresh.
PL_IMPLEMENT_CLASS(PLCRC32Context, PLObject);
PL_IMPLEMENT_CLASS(PLMD5DigestContext, PLObject);
PL_IMPLEMENT_CLASS(PLRondomizer, PLObject);
PL_IMPLEMENT_CLASS(PLCRC32ContextClass, PLClass);
PL_IMPLEMENT_CLASS(PLMD5DigestContextClass, PLClass);
PL_IMPLEMENT_CLASS(PLRandomizerClass, PLClass);

namespace Pellion {

namespace {

// `this` as T; raises the class's shared message when it is not one.
template <class T>
T* ThisAs(PLContext* ctx, PLObject* self, const char16_t* message) {
    // The class check comes before the cast, so a script that calls a member on a foreign object
    // gets an exception and the caller gets null.
    auto* object = self ? static_cast<T*>(self->DynamicCast(&T::classInfo)) : nullptr;
    if (!object)
        ctx->RaiseError(message);
    return object;
}

constexpr const char16_t* kNotCRC32 = u"this が CRC32Context ではありません";
constexpr const char16_t* kNotMD5 = u"this が MD5DigestContext ではありません";
constexpr const char16_t* kNotRandomizer = u"this が Randomizer ではありません";

// 32-bit results are handed out zero-extended.
PLObject* NewUnsigned(PLContext* ctx, u32 value) {
    // The cast goes from u32 straight to i64, so 0xFFFFFFFF reaches the script as 4294967295 and
    // not as -1.
    return ctx->NewInteger(static_cast<i64>(value), 7);
}

// The bytes a "stream" member takes: the first argument's window when it
// holds at least the count given by the second (compared unsigned, so a
// negative count is refused) and its buffer has bytes; null with the range
// message raised otherwise.
const u8* StreamBytes(PLContext* ctx, PLObject** args, u32 count, u32& size) {
    const u64 wanted = static_cast<u64>(NativeInteger(args, count, 1, 0));
    u8* data = nullptr;
    // The count is compared in 64 bits, before it is narrowed: -1 becomes 18446744073709551615,
    // which no window can hold.
    if (!PointerBytes(NativeArgument(args, count, 0), wanted, data)) {
        ctx->RaiseError(u"stream 引数が無効なポインタ、又は範囲です");
        return nullptr;
    }
    // A count of 0 on an empty window adds nothing.
    static constexpr u8 kNothing = 0;
    size = static_cast<u32>(wanted);
    // Callers read a null result as "exception raised". An accepted request without bytes
    // therefore needs some non-null address, and with size 0 nothing is read from it.
    return data ? data : &kNothing;
}

// ---- CRC32Context ----

PLObject* CRC32Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // Resetting lets one object be used for a further checksum, as nothing else here clears the
    // running value.
    if (auto* crc = ThisAs<PLCRC32Context>(ctx, self, kNotCRC32))
        crc->context.Reset();
    return nullptr;
}

PLObject* CRC32Stream(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    auto* crc = ThisAs<PLCRC32Context>(ctx, self, kNotCRC32);
    u32 size = 0;
    // The arguments are looked at only when `this` is valid, so a call raises at most one of the
    // two messages. The size is set only on success, hence its start value of 0.
    const u8* bytes = crc ? StreamBytes(ctx, args, count, size) : nullptr;
    if (bytes)
        crc->context.Update(bytes, size);  // answers the count it took: all
    return nullptr;
}

PLObject* CRC32GetCRC32(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    auto* crc = ThisAs<PLCRC32Context>(ctx, self, kNotCRC32);
    return crc ? NewUnsigned(ctx, crc->context.GetValue()) : nullptr;
}

// ---- MD5DigestContext ----

PLObject* MD5Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (auto* md5 = ThisAs<PLMD5DigestContext>(ctx, self, kNotMD5))
        md5->context.Reset();
    return nullptr;
}

PLObject* MD5Stream(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    auto* md5 = ThisAs<PLMD5DigestContext>(ctx, self, kNotMD5);
    u32 size = 0;
    const u8* bytes = md5 ? StreamBytes(ctx, args, count, size) : nullptr;
    if (bytes)
        md5->context.Update(bytes, size);
    return nullptr;
}

// Finishes the digest in place. It belongs after the last "stream" call and before the digest is
// read; "<init>" resets the context for another message.
PLObject* MD5Flush(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (auto* md5 = ThisAs<PLMD5DigestContext>(ctx, self, kNotMD5))
        md5->context.Finish();
    return nullptr;
}

// Before "flush" this shows the intermediate state words.
PLObject* MD5GetDigest(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    auto* md5 = ThisAs<PLMD5DigestContext>(ctx, self, kNotMD5);
    if (!md5)
        return nullptr;
    u8* data = nullptr;
    // The digest is 16 bytes long and is written straight into the script's memory, so the window
    // must offer that much before GetDigest runs.
    if (!PointerBytes(NativeArgument(args, count, 0), 16, data)) {
        ctx->RaiseError(u"getDigest 引数が無効なポインタ、又は範囲です");
        return nullptr;
    }
    md5->context.GetDigest(data);
    return nullptr;
}

PLObject* MD5GetDigestHex(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    auto* md5 = ThisAs<PLMD5DigestContext>(ctx, self, kNotMD5);
    if (!md5)
        return nullptr;
    // Works on a local copy of the digest, so the script needs no buffer of its own. As with
    // getDigest, the text is the final digest only after "flush".
    u8 digest[16];
    md5->context.GetDigest(digest);
    SSystem::SString text;
    NBX_IGNORE_STATUS(ZerovaCL::MD5Context::ToHexText(digest, text),
                      "only a string that cannot grow fails; the text is then empty");
    return ctx->NewString(text);
}

// ---- Randomizer ----

PLObject* RandomizerInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The constructor has already seeded the generator; running "<init>" seeds it once more and so
    // also replaces a state set by "initSeed".
    if (auto* random = ThisAs<PLRondomizer>(ctx, self, kNotRandomizer))
        random->randomizer.Randomize();
    return nullptr;
}

// Puts the generator into a state that depends on the seed alone, so equal seeds give equal
// "quickInt" and "quickFloat" sequences.
PLObject* RandomizerInitSeed(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    auto* random = ThisAs<PLRondomizer>(ctx, self, kNotRandomizer);
    if (!random)
        return nullptr;
    // Only the low 32 bits of the seed count: -1 and 4294967295 start the same sequence, and a
    // missing argument seeds with 0.
    const u32 seed = static_cast<u32>(NativeInteger(args, count, 0, 0));
    // The counter is part of the generator's state too and is cleared so that nothing from before
    // the call remains in it.
    random->randomizer.fallbackCounter = 0;
    random->randomizer.state = seed ^ ZerovaCL::ZCLRandomizer::Step(seed);
    return nullptr;
}

PLObject* RandomizerRandomize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    auto* random = ThisAs<PLRondomizer>(ctx, self, kNotRandomizer);
    if (!random)
        return nullptr;
    const u32 range = static_cast<u32>(NativeInteger(args, count, 0, 0));
    // Next works on the generator object as a whole, whereas the quick members below call the
    // static Step and write the state back themselves.
    return NewUnsigned(ctx, random->randomizer.Next(range));
}

// The generator's step alone: repeatable after "initSeed".
PLObject* RandomizerQuickInt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    auto* random = ThisAs<PLRondomizer>(ctx, self, kNotRandomizer);
    if (!random)
        return nullptr;
    const u32 range = static_cast<u32>(NativeInteger(args, count, 0, 0));
    // The full state is stored before it is reduced to the range, so the range asked for has no
    // influence on later numbers. quickInt and quickFloat advance the same state, and mixing them
    // consumes a single sequence.
    random->randomizer.state = ZerovaCL::ZCLRandomizer::Step(random->randomizer.state);
    return NewUnsigned(ctx, ZerovaCL::ZCLRandomizer::Reduce(random->randomizer.state, range));
}

PLObject* RandomizerQuickFloat(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    auto* random = ThisAs<PLRondomizer>(ctx, self, kNotRandomizer);
    if (!random)
        return nullptr;
    const double range = NativeNumber(args, count, 0, 0.0);
    random->randomizer.state = ZerovaCL::ZCLRandomizer::Step(random->randomizer.state);
    // 24 bits of the state scaled into [0, range).
    constexpr double kScale = 1.0 / 16777216.0;
    // The largest 24-bit value is 16777215, one less than the divisor, so for a positive range the
    // result stays below it. With low bits 0x800000 (8388608) and range 10 the answer is 8388608 *
    // 10 / 16777216 = 5.
    return ctx->NewNumber(static_cast<double>(random->randomizer.state & 0xFFFFFFu) * range *
                          kScale);
}

}  // namespace

// The context is assigned after construction, so bytes already streamed into the source count in
// the copy as well.
PLObject* PLCRC32Context::Instantiate(PLContext*) {
    auto* copy = new PLCRC32Context(GetOwnClass());
    copy->context = context;
    return copy;
}

// Differs from the CRC-32 class: the source's context is not carried over, and data streamed into
// it has no effect on the new object.
PLObject* PLMD5DigestContext::Instantiate(PLContext*) {
    return new PLMD5DigestContext(GetOwnClass());
}

PLRondomizer::PLRondomizer(PLClass* cls) : PLObject(cls, kTypeOther) {
    randomizer.Randomize();
}

// Goes through the seeding constructor instead of copying the state; copies of one template would
// otherwise repeat the same numbers.
PLObject* PLRondomizer::Instantiate(PLContext*) {
    return new PLRondomizer(GetOwnClass());
}

// The template is a newly built context on which no "stream" call has run, so objects copied from
// it start with an empty checksum.
void PLCRC32ContextClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLCRC32Context(this));
    SSystem::SParserErrorTracer tracer;
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, CRC32Init, nullptr, u""},
        {u"stream", 2, 0, CRC32Stream, nullptr, u"Uint8Pointer ptrData, int nBytes"},
        {u"getCRC32", 0, kConstMethod, CRC32GetCRC32, u"int", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLMD5DigestContextClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLMD5DigestContext(this));
    SSystem::SParserErrorTracer tracer;
    // Only the two digest readers are marked const, because "<init>", "stream" and "flush" change
    // the context.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, MD5Init, nullptr, u""},
        {u"stream", 2, 0, MD5Stream, nullptr, u"Uint8Pointer ptrData, int nBytes"},
        {u"flush", 0, 0, MD5Flush, nullptr, u""},
        {u"getDigest", 1, kConstMethod, MD5GetDigest, nullptr, u"Uint8Pointer digest"},
        {u"getDigestHex", 0, kConstMethod, MD5GetDigestHex, u"String", u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLRandomizerClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLRondomizer(this));
    SSystem::SParserErrorTracer tracer;
    // The function behind "randomize" and both quick ones advance the generator, so no entry here
    // is a const method.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, RandomizerInit, nullptr, u""},
        {u"initSeed", 1, 0, RandomizerInitSeed, nullptr, u"int seed"},
        {u"randomize", 1, 0, RandomizerRandomize, u"int", u"int nRange"},
        {u"quickInt", 1, 0, RandomizerQuickInt, u"int", u"int nRange"},
        {u"quickFloat", 1, 0, RandomizerQuickFloat, u"float", u"float nRange"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
