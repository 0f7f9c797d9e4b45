// AudioPlayer: sound files and streams with loops, volumes, fades and the
// process-wide volume lines.
#include "media/audio_player.h"
#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/media/sound_classes.h"
#include "script/system/media/volume_arguments.h"

// Binds the script class AudioPlayer to the engine's ZGLAudioPlayer. An instance is a
// PLNativeObject wrapper: AudioInit, or AudioClonePlayer for a copy, attaches a player, and the
// instance methods reach it through ThisPlayer and return nullptr when there is none. Engine
// statuses mostly go back to the script through StatusAnswer. Some natives serve several script
// methods and tell them apart by the data word in the DeclareMembers table, so those numbers and
// the switch cases must change together. Line volumes are static and shared by all players, while
// a line mask belongs to one player.
PL_IMPLEMENT_CLASS(PLAudioPlayerClass, PLClass);

namespace Pellion {

namespace {

using ZerovaGL::ZGLAudioPlayer;

// Casts the script's this to its native player. A null result means the caller must return at once
// without touching the player.
ZGLAudioPlayer* ThisPlayer(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLAudioPlayer>(ctx, self,
                                                    u"this が AudioPlayer ではありません");
}

PLObject* AudioInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The constructor uses CastInitThis rather than ThisPlayer, because at this point the wrapper
    // has no player to cast to yet.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"AudioPlayer.<init> の this が AudioPlayer ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLAudioPlayer));
    return nullptr;
}

PLObject* AudioOpen(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The path is a local because Open receives a pointer into its text, which has to stay valid
    // until the call returns.
    SSystem::SString path;
    // Without a usable path argument Open gets a null pointer, not an empty string, so the two
    // cases stay distinct for the engine.
    const bool hasPath = NativeText(args, count, 0, path);
    return StatusAnswer(ctx,
                        player->Open(hasPath ? path.GetText() : nullptr,
                                     static_cast<u64>(NativeInteger(args, count, 1, 0)), nullptr));
}

PLObject* AudioCreate(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The table lets this native check its own arguments, so a value that is no wrapper, or a
    // wrapper whose native object is no file, ends here with false instead of reaching the engine.
    PLNativeObject* holder = PLNativeObject::AsWrapper(NativeArgument(args, count, 0));
    auto* stream = holder ? static_cast<SSystem::SFileInterface*>(
                                holder->CastNative(&SSystem::SFileInterface::classInfo))
                          : nullptr;
    if (!stream)
        return ctx->NewBoolean(false);
    if (player->Create(stream, false, static_cast<u64>(NativeInteger(args, count, 1, 0))) != 0)
        return ctx->NewBoolean(false);
    // The tie to the stream's wrapper is made only after Create has succeeded, so a refused stream
    // leaves no dependency behind. The player goes on using a stream that the script object holder
    // stands for.
    PLNativeObject::AsWrapper(self)->AddDependency(holder);
    return ctx->NewBoolean(true);
}

PLObject* AudioClonePlayer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The engine makes the copy first and the script object follows, so a player that cannot be
    // cloned answers null without creating an object.
    ZerovaGL::ZGLAudioPlayerInterface* clone = player->ClonePlayer();
    if (!clone)
        return nullptr;
    PLObject* made = ctx->NewObjectOfClass(u"AudioPlayer");
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(made);
    // With no wrapper to attach to, nothing would hold the clone, so it is deleted here and
    // whatever NewObjectOfClass answered is passed on.
    if (!wrapper) {
        delete clone;
        return made;
    }
    wrapper->AttachNative(static_cast<SSystem::SObject*>(clone));
    return made;
}

// close, stop, pause and restart, by the data word.
PLObject* AudioControl(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The data words are 0 for close, 1 for stop, 2 for pause and 3 for restart; restart is the
    // default branch, so a new control needs its own case above it.
    switch (data) {
        case 0:
            return StatusAnswer(ctx, player->Close());
        case 1:
            return StatusAnswer(ctx, player->Stop());
        case 2:
            return StatusAnswer(ctx, player->Pause());
        default:
            return StatusAnswer(ctx, player->Restart());
    }
}

PLObject* AudioPlay(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    // A flags argument that is left out reaches Play as 0.
    return player
               ? StatusAnswer(ctx, player->Play(static_cast<u64>(NativeInteger(args, count, 0, 0))))
               : nullptr;
}

PLObject* AudioSetLoop(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The null test covers a flag that is not there, which counts as false at this point. Start
    // and end fall back to -1 each, the same values the script signature declares.
    PLObject* flag = NativeArgument(args, count, 0);
    return StatusAnswer(ctx,
                        player->SetLoop(flag && flag->IsTrue(), NativeInteger(args, count, 1, -1),
                                        NativeInteger(args, count, 2, -1)));
}

PLObject* AudioGetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 channels = 0;
    PLObject* array = VolumeArrayArgument(args, count, channels);
    // The buffer has room for kVolumeChannels gains, so the channel count from VolumeArrayArgument
    // must not be larger than that. It starts at zero, which leaves no channel undefined.
    float gains[kVolumeChannels] = {};
    // The array test comes first, so GetVolume is not called without one. For zero channels the
    // engine gets a null pointer instead of an empty buffer. On failure the script's array is left
    // as it was, because the gains are stored only below.
    if (!array || player->GetVolume(channels ? gains : nullptr, channels) != 0)
        return ctx->NewBoolean(false);
    StoreVolumeGains(ctx, array, channels, gains);
    return ctx->NewBoolean(true);
}

PLObject* AudioSetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 channels = 0;
    PLObject* array = VolumeArrayArgument(args, count, channels);
    if (!array)
        return ctx->NewBoolean(false);
    float gains[kVolumeChannels] = {};
    // Gains are copied out of the script array before the engine call, so SetVolume works on plain
    // floats and never sees the script object.
    ReadVolumeGains(ctx, array, channels, gains);
    return StatusAnswer(ctx, player->SetVolume(channels ? gains : nullptr, channels));
}

PLObject* AudioBeginFadeVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    u32 channels = 0;
    // The array is looked up only when there is a player, so the single null test below covers a
    // wrong this and an unusable array alike. The method has no result, so both end silently here.
    PLObject* array = player ? VolumeArrayArgument(args, count, channels) : nullptr;
    if (!array)
        return nullptr;
    float gains[kVolumeChannels] = {};
    ReadVolumeGains(ctx, array, channels, gains);
    // The duration is the third argument, in milliseconds by its script name, and is 0 when left
    // out.
    player->BeginFadeVolume(gains, channels, static_cast<u32>(NativeInteger(args, count, 2, 0)));
    return nullptr;
}

// The value questions, by the data word.
PLObject* AudioQuestion(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    // Cases 0 to 5 follow the data words in the table, and getVolumeLineMask with 6 takes the
    // default branch. Length and position are cast to i64 because script integers are signed.
    switch (data) {
        case 0:
            return ctx->NewBoolean(player->IsPlaying());
        case 1:
            return ctx->NewBoolean(player->IsPaused());
        case 2:
            return ctx->NewInteger(player->GetSampleFrequency(), 7);
        case 3:
            return ctx->NewInteger(static_cast<i64>(player->GetTotalLength()), 7);
        case 4:
            return ctx->NewInteger(static_cast<i64>(player->GetPosition()), 7);
        case 5:
            return ctx->NewBoolean(player->IsFading());
        default:
            return ctx->NewInteger(player->GetLineMask(), 7);
    }
}

PLObject* AudioSeekPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    if (ZGLAudioPlayer* player = ThisPlayer(ctx, self))
        player->SeekPosition(static_cast<u64>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

PLObject* AudioFadeEnd(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    if (ZGLAudioPlayer* player = ThisPlayer(ctx, self)) {
        // Data 0 is cancelFadeVolume and 1 is flushFadeVolume.
        if (data == 0)
            player->CancelFadeVolume();
        else
            player->FlushFadeVolume();
    }
    return nullptr;
}

// setVolumeLineMask (0), setVolumeLine (1) and resetVolumeLine (2): the
// line number takes its low five bits only.
PLObject* AudioLineMask(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    ZGLAudioPlayer* player = ThisPlayer(ctx, self);
    if (!player)
        return nullptr;
    const i64 value = NativeInteger(args, count, 0, 0);
    const u32 bit = 1u << (static_cast<u32>(value) & 31);
    const u32 mask = player->GetLineMask();
    switch (data) {
        case 0:
            // The whole mask is replaced, but the default lines are put back in, so a script
            // passing 0 still ends up with kDefaultLineMask.
            player->SetLineMask(static_cast<u32>(value) | ZGLAudioPlayer::kDefaultLineMask);
            break;
        case 1:
            player->SetLineMask(mask | bit);
            break;
        default:
            // The bit is cleared first and the defaults are added after it, so resetting a line
            // that belongs to kDefaultLineMask leaves it set.
            player->SetLineMask((mask & ~bit) | ZGLAudioPlayer::kDefaultLineMask);
            break;
    }
    // A changed mask is followed by ApplyVolume in all three cases, so the new choice of lines is
    // applied at once.
    player->ApplyVolume();
    return nullptr;
}

PLObject* AudioSetLineVolume(PLContext*, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const i64 line = NativeInteger(args, count, 0, 0);
    if (line >= 0 && line < ZGLAudioPlayer::kLineCount)
        ZGLAudioPlayer::SetLineVolume(static_cast<u32>(line),
                                      static_cast<float>(NativeNumber(args, count, 1, 0.0)));
    return nullptr;
}

PLObject* AudioGetLineVolume(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args,
                             u32 count) {
    const i64 line = NativeInteger(args, count, 0, 0);
    const bool inside = line >= 0 && line < ZGLAudioPlayer::kLineCount;
    // A line outside the range answers 1.0 without asking the engine, so a reader gets a number
    // for any argument.
    return ctx->NewNumber(inside ? ZGLAudioPlayer::GetLineVolume(static_cast<u32>(line)) : 1.0);
}

}  // namespace

void PLAudioPlayerClass::DeclareMembers(PLContext* ctx) {
    // The template wraps no native object; the player arrives when AudioInit runs for a new
    // instance.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The line constants are line numbers, not mask bits. setVolumeLine(lineMusic) passes 4 and
    // sets bit value 16, while setVolumeLineMask needs that 16 itself.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {
        {u"modeOpenAuto", 0},        {u"modeOpenStatic", 1},
        {u"modeOpenAutoStatic", 2},  {u"modeOpenDynamicOnMemory", 3},
        {u"modeOpenDynamicRead", 4}, {u"modeOpenMask", 255},
        {u"lineTotal", 0},           {u"lineTotal2nd", 1},
        {u"lineComposition", 2},     {u"lineSystem", 3},
        {u"lineMusic", 4},           {u"lineSound", 5},
        {u"lineVoice", 6},           {u"lineUserFirst", 7},
        {u"lineCount", 32},
    };
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // Where an entry has a number after its signature, that is the data word its native receives.
    // AudioControl, AudioQuestion, AudioFadeEnd and AudioLineMask depend on it to know which
    // method was called.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, AudioInit, nullptr, u""},
        {u"open", 2, 0, AudioOpen, u"boolean", u"String path, long nFlags = 0"},
        {u"create", 2, kNativeChecksArguments, AudioCreate, u"boolean",
         u"RandomAccessFile file, long nFlags = 0"},
        {u"clonePlayer", 0, 0, AudioClonePlayer, u"AudioPlayer", u""},
        {u"close", 0, 0, AudioControl, u"boolean", u"", 0},
        {u"play", 1, 0, AudioPlay, u"boolean", u"long nFlags = 0"},
        {u"stop", 0, 0, AudioControl, u"boolean", u"", 1},
        {u"setLoop", 3, 0, AudioSetLoop, u"boolean",
         u"boolean flagLoop = true, long nStart = -1, long nEnd = -1"},
        {u"pause", 0, 0, AudioControl, u"boolean", u"", 2},
        {u"restart", 0, 0, AudioControl, u"boolean", u"", 3},
        {u"getVolume", 2, 0, AudioGetVolume, u"boolean", u"float[] pVolumes, int nChannels"},
        {u"setVolume", 2, 0, AudioSetVolume, u"boolean", u"float[] pVolumes, int nChannels"},
        {u"isPlaying", 0, 0, AudioQuestion, u"boolean", u"", 0},
        {u"isPaused", 0, 0, AudioQuestion, u"boolean", u"", 1},
        {u"getSampleFrequency", 0, 0, AudioQuestion, u"int", u"", 2},
        {u"getTotalLength", 0, 0, AudioQuestion, u"long", u"", 3},
        {u"getPosition", 0, 0, AudioQuestion, u"long", u"", 4},
        {u"seekPosition", 1, 0, AudioSeekPosition, nullptr, u"long nPos"},
        {u"beginFadeVolume", 3, 0, AudioBeginFadeVolume, nullptr,
         u"float[] pVolumes, int nChannels, int msecDuration"},
        {u"isVolumeFading", 0, kConstMethod, AudioQuestion, u"boolean", u"", 5},
        {u"cancelFadeVolume", 0, 0, AudioFadeEnd, nullptr, u"", 0},
        {u"flushFadeVolume", 0, 0, AudioFadeEnd, nullptr, u"", 1},
        {u"getVolumeLineMask", 0, kConstMethod, AudioQuestion, u"long", u"", 6},
        {u"setVolumeLineMask", 1, 0, AudioLineMask, nullptr, u"long maskLines", 0},
        {u"setVolumeLine", 1, 0, AudioLineMask, nullptr, u"int iLine", 1},
        {u"resetVolumeLine", 1, 0, AudioLineMask, nullptr, u"int iLine", 2},
    };
    DeclareMethods(ctx, &tracer, methods);
    // These two are static because the line volumes belong to no single player; their natives
    // ignore this and need no instance.
    const PLMethodEntry statics[] = {
        {u"setLineVolume", 2, 0, AudioSetLineVolume, nullptr, u"int iLine, double volume"},
        {u"getLineVolume", 1, 0, AudioGetLineVolume, u"double", u"int iLine"},
    };
    DeclareStaticMethods(ctx, &tracer, statics);
}

}  // namespace Pellion
