// The wrapper, factory and natives of "ZerovaGL::AudioDecoder".
#include <cstring>
#include <string>

#include "graphics/codec/image_codec.h"
#include "natives/audio_decoder_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "runtime/object/object_cast.h"

namespace ULCZerova2 {

// Lets scripts open, query, seek and read an audio decoder through a wrapper object that owns it.
// Open and Create build a decoder from a path or from a script's file object and hand it to
// Attach, which replaces the previous one; Close attaches null. The other natives forward to the
// decoder and pass its answer back through the context. A native returns a text when it rejects
// its arguments, and null once it has set a result. Texts from GetOptinalInfo are copied into the
// wrapper's pool, which QueryMemoryBlock describes as a memory block so that scripts can address
// them.
ULC_IMPLEMENT_HOLDER_CLASS(AudioDecoderObject, ULCVolatileObject, decoder)

AudioDecoderObject::~AudioDecoderObject() {
    delete decoder;
}

const char16_t* AudioDecoderObject::GetScriptClassName() {
    return u"ZerovaGL::AudioDecoder";
}

// Describes the pool as a block starting at offset 0, which matches the offsets AddToPool puts in
// its addresses. The host pointer holds only until the pool next changes, since growth can move
// the bytes; it has to be asked for again after that. A null info gives null.
MemoryBlockInfo* AudioDecoderObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    if (!info)
        return nullptr;
    info->base = 0;
    info->length = static_cast<u32>(pool.size());
    info->host = pool.data();
    return info;
}

// Takes ownership of newDecoder and deletes the one held before; null just drops the current one.
// Attaching the decoder already held must do nothing, or the wrapper would keep a pointer to a
// deleted object.
void AudioDecoderObject::Attach(ZerovaGL::ZGLAudioDecoderInterface* newDecoder) {
    if (newDecoder == decoder)
        return;
    delete decoder;
    decoder = newDecoder;
}

// Copies text, with its terminator, to the end of the pool and returns its script address: the
// handle in the upper 32 bits, the byte offset in the lower 32. With handle 5 and an empty pool,
// "abc" gets 0x0000000500000000 and fills 8 bytes, so the next text gets 0x0000000500000008. The
// text must not be null, nor lie in the pool itself.
u64 AudioDecoderObject::AddToPool(const char16_t* text) {
    // Must be computed before the insert, while the pool's size is still the offset where this
    // text will begin.
    const u64 address = (u64{handle} << 32) | static_cast<u32>(pool.size());
    const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    const auto* first = reinterpret_cast<const u8*>(text);
    pool.insert(pool.end(), first, first + bytes);
    return address;
}

}  // namespace ULCZerova2

using ULCZerova2::AudioDecoderObject;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLAudioDecoderInterface;

namespace {

// The opened decoder of the registry as an audio decoder; one that is not
// (a plain sound decoder) is closed again.
ZGLAudioDecoderInterface* OpenAudioDecoder(SSystem::SFileInterface* stream, u32 flags) {
    ZerovaGL::ZGLSoundDecoderInterface* opened = zglOpenSoundDecoder(stream, flags);
    auto* decoder = SSystem::DynamicCast<ZGLAudioDecoderInterface>(opened);
    if (opened && !decoder)
        delete opened;
    return decoder;
}

// The script structure GetOptinalInfo fills: the record's flags, four
// bytes written as 0, the loop range, then the four text addresses.
constexpr u32 kOptionalInfoBytes = 56;
// 4 bytes of flags, 4 of zero and two 8-byte loop positions come first: 4 + 4 + 8 + 8 = 24. Four
// 8-byte addresses follow, ending at 56, the full structure size.
constexpr u32 kFirstTextField = 24;

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_AudioDecoder(Context*, u32) {
    return new AudioDecoderObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_Open(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioDecoderObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioDecoder", u"Open");
    SSystem::SString path;
    if (!ULCZerova2::ReadInputText(context, args[1], path))
        return ULC_INVALID_POINTER(u"pszFilePath", u"AudioDecoder", u"Open");
    SSystem::SFileInterface* stream =
        context->machine->OpenFile(path.GetText(), SSystem::kOpenRead | SSystem::kOpenShareRead);
    ZGLAudioDecoderInterface* decoder =
        stream ? OpenAudioDecoder(stream, ZGLAudioDecoderInterface::kOwnsStream) : nullptr;
    if (decoder) {
        wrapper->Attach(decoder);
    } else {
        // No decoder took the stream: it is still this native's.
        delete stream;
    }
    ReturnResult(context, decoder ? 0 : 1);
    return nullptr;
}

// The result is 0 when a decoder was attached and 1 when none could be opened. After a failure the
// wrapper keeps the decoder it had.
const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_Create(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioDecoderObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioDecoder", u"Create");
    auto* stream = ULCZerova2::ObjectArgument<SSystem::SFileInterface>(context, args[1]);
    if (!stream)
        return u"invalid object pointer at pFile of AudioDecoder::Create";
    // Passes no kOwnsStream, unlike Open: the file object comes from the script, and this native
    // does not delete it.
    ZGLAudioDecoderInterface* decoder = OpenAudioDecoder(stream, 0);
    if (decoder)
        wrapper->Attach(decoder);
    ReturnResult(context, decoder ? 0 : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_Close(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioDecoderObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioDecoder", u"Close");
    // Closing twice is harmless: with no decoder held, Attach sees null equal to null and returns,
    // and the result is 0 again.
    wrapper->Attach(nullptr);
    ReturnResult(context, 0);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_GetFormat(Context* context, const u64* args) {
    auto* decoder = ThisObject<ZGLAudioDecoderInterface>(context, args[0]);
    if (!decoder)
        return ULC_INVALID_THIS(u"AudioDecoder", u"GetFormat");
    const ScriptPointer record =
        TranslatePointer(context, args[1], sizeof(ZerovaGL::ZGLSoundFormat));
    if (!record.good)
        return u"invalid pointer for AudioDecoder::GetFormat";
    ZerovaGL::ZGLSoundFormat format;
    const NBXError result = decoder->GetFormat(&format);
    // A null record skips only the copy; the decoder has been asked by then and its result code is
    // still returned.
    if (!record.IsNull())
        std::memcpy(record.host, &format, sizeof format);
    ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_GetOptinalInfo(Context* context,
                                                                   const u64* args) {
    // Needs the wrapper and not just the decoder, because the wrapper's pool has to hold the texts
    // after this call returns.
    auto* wrapper = ThisObject<AudioDecoderObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioDecoder", u"GetOptinalInfo");
    const ScriptPointer record = TranslatePointer(context, args[1], kOptionalInfoBytes);
    if (!record.good)
        return u"invalid pointer for AudioDecoder::GetOptinalInfo";
    ZGLAudioDecoderInterface* decoder = wrapper->GetDecoder();
    // A wrapper with no decoder attached is an ordinary failure reported as 1, not a rejected
    // argument.
    if (!decoder) {
        ReturnResult(context, 1);
        return nullptr;
    }
    ZerovaGL::ZGLMediaOptionalRecord info;
    info.flags = 0;
    ReturnResult(context, static_cast<i32>(decoder->GetOptinalInfo(&info)));
    if (record.IsNull())
        return nullptr;
    // Empties the pool so repeated calls don't pile up texts. Addresses handed out by an earlier
    // call no longer lead to their old texts, so a script must copy what it wants to keep.
    wrapper->ClearPool();
    u8* out = record.As<u8>();
    // The four bytes after the flags are padding: written as 0, never as
    // whatever the engine's record held there.
    const u32 head[2] = {info.flags, 0};
    std::memcpy(out, head, 8);
    std::memcpy(out + 8, &info.loopStart, 8);
    std::memcpy(out + 16, &info.loopEnd, 8);
    // The order here is the order of the address fields in the script structure; each flag is the
    // bit that says its text is present.
    const struct {
        u32 flag;
        const char16_t* text;
    } texts[] = {{4, info.title}, {8, info.vocalPlayer}, {16, info.composer}, {32, info.arranger}};
    for (u32 i = 0; i < 4; ++i) {
        // A text that is absent or null leaves its field in the script structure unwritten. With
        // flags 20 (4 + 16), the title goes to offset 24 and the composer to 24 + 8 * 2 = 40,
        // while 32 and 48 stay as they were.
        if (!(info.flags & texts[i].flag) || !texts[i].text)
            continue;
        const u64 address = wrapper->AddToPool(texts[i].text);
        std::memcpy(out + kFirstTextField + 8 * i, &address, 8);
    }
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_GetTotalLength(Context* context,
                                                                   const u64* args) {
    auto* decoder = ThisObject<ZGLAudioDecoderInterface>(context, args[0]);
    if (!decoder)
        return ULC_INVALID_THIS(u"AudioDecoder", u"GetTotalLength");
    ReturnValue(context, decoder->GetTotalLength());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_SeekPosition(Context* context,
                                                                 const u64* args) {
    auto* decoder = ThisObject<ZGLAudioDecoderInterface>(context, args[0]);
    if (!decoder)
        return ULC_INVALID_THIS(u"AudioDecoder", u"SeekPosition");
    // The position is the whole 64-bit slot, not cut down by SlotUInt32 as the sizes in
    // ReadDecodedBuffer are.
    ReturnResult(context, static_cast<i32>(decoder->SeekPosition(args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_DecodeNext(Context* context, const u64* args) {
    auto* decoder = ThisObject<ZGLAudioDecoderInterface>(context, args[0]);
    if (!decoder)
        return ULC_INVALID_THIS(u"AudioDecoder", u"DecodeNext");
    ReturnValue(context, decoder->DecodeNext());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioDecoder_ReadDecodedBuffer(Context* context,
                                                                      const u64* args) {
    auto* decoder = ThisObject<ZGLAudioDecoderInterface>(context, args[0]);
    if (!decoder)
        return ULC_INVALID_THIS(u"AudioDecoder", u"ReadDecodedBuffer");
    // The buffer is checked as args[2] elements of one byte each, and the decoder is given the
    // translated pointer and count rather than the raw slots.
    const ULCZerova2::CountedPointer destination =
        ULCZerova2::TranslateCounted(context, args[1], SlotUInt32(args[2]), 1);
    if (!destination.good)
        return u"invalid pointer for AudioDecoder::ReadDecodedBuffer";
    ReturnValue(context, decoder->ReadDecodedBuffer(destination.host, destination.count,
                                                    SlotUInt32(args[3])));
    return nullptr;
}

}  // extern "C"
