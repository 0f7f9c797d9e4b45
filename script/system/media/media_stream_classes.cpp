// MediaOptionalInfo and the media stream classes: AudioInputStream,
// AudioOutputStream, VideoInputStream and VideoOutputStream over the
// engine's stream interfaces, which other code hands to scripts.
#include <cstring>

#include "graphics/object/image_object.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/media/media_stream_classes.h"

// Exposes the engine's audio and video streams to scripts, together with MediaOptionalInfo, the
// script form of the title and loop record. A native casts this to its stream, turns script
// arguments into engine structures, calls the stream and answers with a status or a number. Sound
// formats and optional info travel member by member through parallel name tables, image formats
// travel as raw bytes, and frames go through an image that is locked for the length of one call.
// The DeclareMembers methods at the end bind these natives to script names.
PL_IMPLEMENT_CLASS(PLMediaOptionalInfoClass, PLClass);
PL_IMPLEMENT_CLASS(PLAudioInputStreamClass, PLClass);
PL_IMPLEMENT_CLASS(PLAudioOutputStreamClass, PLClass);
PL_IMPLEMENT_CLASS(PLVideoInputStreamClass, PLClass);
PL_IMPLEMENT_CLASS(PLVideoOutputStreamClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLAudioInputStream;
using ZerovaGL::ZGLAudioOutputStream;
using ZerovaGL::ZGLMediaOptionalInfo;
using ZerovaGL::ZGLVideoInputStream;
using ZerovaGL::ZGLVideoOutputStream;

namespace {

// This one size serves both the check in BufferInfoArgument and the copies in VideoGetFormat and
// VideoPrepare, so a copy never covers more bytes than were asked for.
constexpr u32 kBufferInfoBytes = sizeof(ZGLImageBufferInfo);

// The four casts below differ only in stream type and message. A null result makes the calling
// native return nullptr before it reads its arguments.
ZGLAudioInputStream* AudioInThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLAudioInputStream>(
        ctx, self, u"this が AudioInputStream ではありません");
}
ZGLAudioOutputStream* AudioOutThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLAudioOutputStream>(
        ctx, self, u"this が AudioOutputStream ではありません");
}
ZGLVideoInputStream* VideoInThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLVideoInputStream>(
        ctx, self, u"this が VideoInputStream ではありません");
}
ZGLVideoOutputStream* VideoOutThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLVideoOutputStream>(
        ctx, self, u"this が VideoOutputStream ではありません");
}

// ---- records ----

constexpr const char16_t* kInfoIntegers[] = {u"m_nFlags", u"m_nLoopStart", u"m_nLoopEnd"};
// The order must match kRecordTexts, since both are walked with one index: entry 1 pairs
// m_strPlayer with the record's m_strPlayer.
constexpr const char16_t* kInfoTexts[] = {u"m_strTitle", u"m_strPlayer", u"m_strComposer",
                                          u"m_strArranger"};

// Member pointers in the order of kInfoIntegers. The loops take their bounds from the name tables,
// so a name added there without a pointer here would read past the end of this array.
u64 ZGLMediaOptionalInfo::*const kRecordIntegers[] = {&ZGLMediaOptionalInfo::m_nFlags,
                                                      &ZGLMediaOptionalInfo::m_nLoopStart,
                                                      &ZGLMediaOptionalInfo::m_nLoopEnd};
SSystem::SString ZGLMediaOptionalInfo::*const kRecordTexts[] = {
    &ZGLMediaOptionalInfo::m_strTitle, &ZGLMediaOptionalInfo::m_strPlayer,
    &ZGLMediaOptionalInfo::m_strComposer, &ZGLMediaOptionalInfo::m_strArranger};

// A MediaOptionalInfo object into the engine record: a member that is
// missing or does not convert keeps the record's value.
void ReadOptionalInfo(PLContext* ctx, PLObject* object, ZGLMediaOptionalInfo& record) {
    // The record's present value is passed as the fallback, which is how a missing member leaves
    // the field unchanged. The casts carry the unsigned fields through signed script integers.
    for (size_t i = 0; i < std::size(kInfoIntegers); ++i)
        record.*kRecordIntegers[i] = static_cast<u64>(object->GetMemberInteger(
            ctx, kInfoIntegers[i], static_cast<i64>(record.*kRecordIntegers[i])));
    for (size_t i = 0; i < std::size(kInfoTexts); ++i) {
        SSystem::SString text;
        // The copy keeps the fallback text alive and unchanged while the field it came from is
        // being assigned.
        const SSystem::SString current = record.*kRecordTexts[i];
        record.*kRecordTexts[i] =
            object->GetMemberString(text, ctx, kInfoTexts[i], current.GetText());
    }
}

// The engine record into a MediaOptionalInfo object: all seven members,
// whatever the flags say; a store that fails is skipped.
void WriteOptionalInfo(PLContext* ctx, PLObject* object, const ZGLMediaOptionalInfo& record) {
    // A u64 above the signed range shows up in the script as a negative number, and
    // ReadOptionalInfo casts it back to the same value.
    for (size_t i = 0; i < std::size(kInfoIntegers); ++i)
        NBX_IGNORE_STATUS(object->SetMemberInteger(ctx, kInfoIntegers[i],
                                                   static_cast<i64>(record.*kRecordIntegers[i])),
                          "the remaining members are still written");
    for (size_t i = 0; i < std::size(kInfoTexts); ++i)
        NBX_IGNORE_STATUS(object->SetMemberString(ctx, kInfoTexts[i], record.*kRecordTexts[i]),
                          "the remaining members are still written");
}

// The order is shared by the word arrays in ReadFormat and AudioGetFormat and by the initialiser
// of ZGLSoundFormat, so all of them have to change together.
constexpr const char16_t* kFormatFields[] = {u"format", u"frequency", u"channels",
                                             u"bitsPerSample"};

// Builds the engine format from four script members. A null object skips the loop and gives a
// format of zeros, and a member that cannot be read counts as 0, so judging the format is left to
// the stream.
ZerovaGL::ZGLSoundFormat ReadFormat(PLContext* ctx, PLObject* object) {
    u32 words[4] = {};
    for (size_t i = 0; object && i < 4; ++i)
        words[i] = static_cast<u32>(object->GetMemberInteger(ctx, kFormatFields[i], 0));
    return {words[0], words[1], words[2], words[3]};
}

// The data of a sample buffer argument and the bytes it holds (null and 0
// when it is unusable).
u8* SampleBuffer(PLObject** args, u32 count, u32& bytes) {
    // The count is cleared before the lookup, so an argument that is no typed pointer leaves the
    // caller with null and 0, never with an old size.
    bytes = 0;
    PLTypedArrayPointer* pointer = AsTypedPointer(NativeArgument(args, count, 0));
    return pointer ? pointer->GetData(bytes) : nullptr;
}

// The description bytes of an Image.BufferInfo argument, or null.
u8* BufferInfoArgument(PLObject* value) {
    u8* bytes = nullptr;
    // Both a missing value and one for which PointerBytes does not answer true end as null, so
    // callers need a single test.
    return value && PointerBytes(value, kBufferInfoBytes, bytes) ? bytes : nullptr;
}

// ---- AudioInputStream ----

PLObject* AudioGetFormat(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLAudioInputStream* stream = AudioInThis(ctx, self);
    if (!stream)
        return nullptr;
    PLObject* object = NativeArgument(args, count, 0);
    ZerovaGL::ZGLSoundFormat format{0, 0, 0, 0};
    const NBXError result = stream->GetAudioFormat(&format);
    // The script object is filled only after a successful query. With no object the status is
    // still answered, so a script can ask whether a format is available.
    if (result == 0 && object) {
        const u32 words[4] = {format.format, format.frequency, format.channels,
                              format.bitsPerSample};
        for (size_t i = 0; i < 4; ++i)
            NBX_IGNORE_STATUS(object->SetMemberInteger(ctx, kFormatFields[i], words[i]),
                              "a field the object lacks is skipped");
    }
    return StatusAnswer(ctx, result);
}

// getAudioOptinalInfo (data 0) and getVideoOptinalInfo (1).
PLObject* GetOptionalInfo(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLMediaOptionalInfo record;
    // The starting value is a failure, though both branches replace it before it is read.
    NBXError result = 1;
    // The data word selects the stream type as well as the call, so this is checked against the
    // class the script method belongs to. A wrong data word in the tables would make the cast
    // fail.
    if (data == 0) {
        ZGLAudioInputStream* stream = AudioInThis(ctx, self);
        if (!stream)
            return nullptr;
        result = stream->GetAudioOptionalInfo(&record);
    } else {
        ZGLVideoInputStream* stream = VideoInThis(ctx, self);
        if (!stream)
            return nullptr;
        result = stream->GetVideoOptionalInfo(&record);
    }
    PLObject* object = NativeArgument(args, count, 0);
    // A failed query leaves the script's object untouched, so values it held before the call
    // survive.
    if (result == 0 && object)
        WriteOptionalInfo(ctx, object, record);
    return StatusAnswer(ctx, result);
}

PLObject* AudioGetLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAudioInputStream* stream = AudioInThis(ctx, self);
    // The length is cast to a signed integer because script integers are signed.
    return stream ? ctx->NewInteger(static_cast<i64>(stream->GetAudioLength()), 7) : nullptr;
}

PLObject* AudioRead(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioInputStream* stream = AudioInThis(ctx, self);
    if (!stream)
        return nullptr;
    // SampleBuffer sets this to the real size of the script's buffer. It goes to ReadAudio beside
    // the requested sample count, so the stream has both the request and the space there is for
    // it.
    u32 bytes = 0;
    u8* data = SampleBuffer(args, count, bytes);
    const u32 samples = static_cast<u32>(NativeInteger(args, count, 1, 0));
    // The answer is the number ReadAudio returns, not a status. An unusable buffer is not refused
    // here; the stream then receives null and 0 bytes.
    return ctx->NewInteger(stream->ReadAudio(data, samples, bytes), 7);
}

PLObject* AudioSeek(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioInputStream* stream = AudioInThis(ctx, self);
    // A position that is left out counts as 0.
    return stream ? StatusAnswer(
                        ctx, stream->SeekAudio(static_cast<u64>(NativeInteger(args, count, 0, 0))))
                  : nullptr;
}

// ---- AudioOutputStream ----

PLObject* AudioPrepare(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioOutputStream* stream = AudioOutThis(ctx, self);
    if (!stream)
        return nullptr;
    const ZerovaGL::ZGLSoundFormat format = ReadFormat(ctx, NativeArgument(args, count, 0));
    // A length that is left out is -1, which the cast turns into 18446744073709551615, the largest
    // u64. An explicit 0 therefore stays different from no length at all.
    const u64 samples = static_cast<u64>(NativeInteger(args, count, 1, -1));
    PLObject* infoObject = NativeArgument(args, count, 2);
    // The record starts with its own defaults and ReadOptionalInfo lays the object's members over
    // them. It reaches the engine only when the script gave an object; otherwise the engine gets
    // null.
    ZGLMediaOptionalInfo info;
    if (infoObject)
        ReadOptionalInfo(ctx, infoObject, info);
    return StatusAnswer(ctx, stream->PrepareAudio(&format, samples, infoObject ? &info : nullptr));
}

PLObject* AudioWrite(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioOutputStream* stream = AudioOutThis(ctx, self);
    if (!stream)
        return nullptr;
    u32 bytes = 0;
    // The buffer is only read from here, hence the const pointer. As in AudioRead, the byte count
    // goes along with the sample count, and the result is the stream's own number.
    const u8* data = SampleBuffer(args, count, bytes);
    const u32 samples = static_cast<u32>(NativeInteger(args, count, 1, 0));
    return ctx->NewInteger(stream->WriteAudio(data, samples, bytes), 7);
}

// ---- VideoInputStream ----

PLObject* VideoGetFormat(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLVideoInputStream* stream = VideoInThis(ctx, self);
    if (!stream)
        return nullptr;
    u8* bytes = BufferInfoArgument(NativeArgument(args, count, 0));
    // Without room for a whole description the method answers false before the stream is asked.
    if (!bytes)
        return ctx->NewBoolean(false);
    ZGLImageBufferInfo info;
    // The script's bytes are copied into a real structure and back, because a raw byte pointer
    // need not be aligned for ZGLImageBufferInfo. Loading them first means that fields
    // GetImageFormat does not set keep the script's values.
    std::memcpy(&info, bytes, kBufferInfoBytes);
    const NBXError result = stream->GetImageFormat(&info);
    // The copy back happens whatever the status, so the answer tells the script whether the
    // description was filled in.
    std::memcpy(bytes, &info, kBufferInfoBytes);
    return StatusAnswer(ctx, result);
}

// getVideoLength (data 0) and getVideoDuration (1).
PLObject* VideoLength(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLVideoInputStream* stream = VideoInThis(ctx, self);
    if (!stream)
        return nullptr;
    // Both methods share the cast to a signed script integer and differ only in the stream call
    // that data selects.
    return ctx->NewInteger(
        static_cast<i64>(data == 0 ? stream->GetVideoLength() : stream->GetVideoDuration()), 7);
}

// The image of an argument locked with the flags for one frame transfer.
template <class Transfer>
PLObject* WithLockedImage(PLContext* ctx, PLObject** args, u32 count, u32 flags,
                          Transfer transfer) {
    auto* image =
        PLNativeObject::NativeAs<ZerovaGL::ZGLImageObject>(NativeArgument(args, count, 0));
    // An argument that is no image gives false, and the transfer is not called.
    if (!image)
        return ctx->NewBoolean(false);
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, flags, nullptr);
    // The lock holder is created only after this test, so a lock that failed is never paired with
    // a release.
    if (!pixels)
        return ctx->NewBoolean(false);
    // The holder lives until the function returns, which is after the transfer has finished with
    // the pixels. It gets the same flags as LockBuffer, so the release matches the lock.
    ZerovaGL::ZGLImageLockHolder unlock(image, flags);
    return StatusAnswer(ctx, transfer(&info, pixels));
}

PLObject* VideoReadFrame(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLVideoInputStream* stream = VideoInThis(ctx, self);
    if (!stream)
        return nullptr;
    // Reading a frame from the stream fills the image, so the image is locked for writing;
    // VideoWriteFrame is the mirror case and locks for reading.
    return WithLockedImage(ctx, args, count, ZerovaGL::ZGLImageObject::lockWrite,
                           [stream](const ZGLImageBufferInfo* info, u8* pixels) {
                               // The stream pointer is captured by value and used only during this
                               // call, so the lambda does not outlive the stream it points to.
                               return stream->ReadFrame(info, pixels);
                           });
}

PLObject* VideoSeek(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLVideoInputStream* stream = VideoInThis(ctx, self);
    // The argument is a frame number, 0 when left out, where AudioSeek takes a sample position.
    return stream ? StatusAnswer(
                        ctx, stream->SeekFrame(static_cast<u64>(NativeInteger(args, count, 0, 0))))
                  : nullptr;
}

// ---- VideoOutputStream ----

PLObject* VideoPrepare(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLVideoOutputStream* stream = VideoOutThis(ctx, self);
    if (!stream)
        return nullptr;
    // The description is only read, so unlike VideoGetFormat nothing is copied back to the
    // script's bytes.
    const u8* bytes = BufferInfoArgument(NativeArgument(args, count, 0));
    if (!bytes)
        return ctx->NewBoolean(false);
    ZGLImageBufferInfo format;
    std::memcpy(&format, bytes, kBufferInfoBytes);
    // Optional info is the fourth argument here, after the frame count and duration, while
    // AudioPrepare finds it third.
    PLObject* infoObject = NativeArgument(args, count, 3);
    ZGLMediaOptionalInfo info;
    if (infoObject)
        ReadOptionalInfo(ctx, infoObject, info);
    // Frame count and duration fall back to 0, not to the -1 that AudioPrepare uses for its sample
    // count.
    return StatusAnswer(
        ctx, stream->PrepareVideo(&format, static_cast<u64>(NativeInteger(args, count, 1, 0)),
                                  static_cast<u64>(NativeInteger(args, count, 2, 0)),
                                  infoObject ? &info : nullptr));
}

PLObject* VideoWriteFrame(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLVideoOutputStream* stream = VideoOutThis(ctx, self);
    if (!stream)
        return nullptr;
    // The pixels are handed from the image to the stream, so a read lock is enough.
    return WithLockedImage(ctx, args, count, ZerovaGL::ZGLImageObject::lockRead,
                           [stream](const ZGLImageBufferInfo* info, u8* pixels) {
                               return stream->WriteFrame(info, pixels);
                           });
}

}  // namespace

void PLMediaOptionalInfoClass::DeclareMembers(PLContext* ctx) {
    // The template is a plain object with real members instead of a native wrapper.
    // ReadOptionalInfo and WriteOptionalInfo go through the same name tables, so a field added
    // there is also declared here.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    for (const char16_t* field : kInfoIntegers)
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    for (const char16_t* field : kInfoTexts)
        NBX_IGNORE_STATUS(record->DefineStringMember(ctx, field, u"", 0), "a new record takes it");
    SetInstanceTemplate(ctx, record);
    // Each flag is a bit of its own, so flags combine by OR: flagLoopStart and flagLoopEnd give 3,
    // and adding flagTitle gives 7. They follow the order of the record members after m_nFlags.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {{u"flagLoopStart", 1},   {u"flagLoopEnd", 2},   {u"flagTitle", 4},
                     {u"flagVocalPlayer", 8}, {u"flagComposer", 16}, {u"flagArranger", 32}};
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
}

void PLAudioInputStreamClass::DeclareMembers(PLContext* ctx) {
    // The template wraps no stream and the table has no <init> to attach one, so a usable object
    // has to come from code that attaches a native stream.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // These names are what scripts call, so the spelling of getAudioOptinalInfo has to stay. Its
    // data word 0 sends GetOptionalInfo to the audio branch.
    const PLMethodEntry methods[] = {
        {u"getAudioFormat", 1, 0, AudioGetFormat, u"boolean", u"SoundPlayer.Format fmt"},
        {u"getAudioOptinalInfo", 1, 0, GetOptionalInfo, u"boolean", u"MediaOptionalInfo optinf", 0},
        {u"getAudioLength", 0, kConstMethod, AudioGetLength, u"long", u""},
        {u"readAudio", 2, 0, AudioRead, u"int", u"Uint8Pointer buf, int nSamples"},
        {u"seekAudio", 1, 0, AudioSeek, u"boolean", u"long nSamples"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLAudioOutputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLGenericObject(this, kTypeGenericObject));
    SSystem::SParserErrorTracer tracer;
    // The default of -1 for nSamples agrees with the fallback in AudioPrepare, so a length left
    // out means the same at both levels.
    const PLMethodEntry methods[] = {
        {u"prepareAudio", 3, 0, AudioPrepare, u"boolean",
         u"SoundPlayer.Format fmt, long nSamples = -1, MediaOptionalInfo optinf = null"},
        {u"writeAudio", 2, 0, AudioWrite, u"int", u"Uint8Pointer buf, int nSamples"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLVideoInputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // The closing numbers are data words: 1 takes GetOptionalInfo to the video branch, and 0 and 1
    // select length or duration in VideoLength.
    const PLMethodEntry methods[] = {
        {u"getImageFormat", 1, 0, VideoGetFormat, u"boolean", u"Image.BufferInfo fmt"},
        {u"getVideoOptinalInfo", 1, 0, GetOptionalInfo, u"boolean", u"MediaOptionalInfo optinf", 1},
        {u"getVideoLength", 0, kConstMethod, VideoLength, u"long", u"", 0},
        {u"getVideoDuration", 0, kConstMethod, VideoLength, u"long", u"", 1},
        {u"readFrame", 1, 0, VideoReadFrame, u"boolean", u"Image img"},
        {u"seekFrame", 1, 0, VideoSeek, u"boolean", u"long nFrames"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLVideoOutputStreamClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLGenericObject(this, kTypeGenericObject));
    SSystem::SParserErrorTracer tracer;
    // VideoPrepare reads its arguments by position, so the order in this signature must stay
    // format, frames, duration, optional info.
    const PLMethodEntry methods[] = {
        {u"prepareVideo", 4, 0, VideoPrepare, u"boolean",
         u"Image.BufferInfo fmt, long nFrames, long nDuration, MediaOptionalInfo optinf = null"},
        {u"writeFrame", 1, 0, VideoWriteFrame, u"boolean", u"Image img"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
