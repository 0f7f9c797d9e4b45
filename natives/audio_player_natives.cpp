// The wrapper, factory and natives of "ZerovaGL::AudioPlayer". Natives on
// a wrapper without player answer their failure values (1, false, 0).
#include <cstring>
#include <functional>
#include <vector>

#include "environment/core/environment.h"
#include "media/audio_decoding_player.h"
#include "media/system_audio_player.h"
#include "natives/audio_player_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "runtime/object/object_cast.h"
#include "vm/machine/standard_vm.h"

namespace ULCZerova2 {

// Lets a script open a sound file and drive its playback through a wrapper object that owns at
// most one player. The natives resolve the wrapper from args[0] first; a wrong one gives an error
// text, while the player's own failures go back as result codes with a null return. Open and
// Create run OpenChain, which can delete and replace the held player, so a pointer from GetPlayer
// must not be kept across them. The playback natives then forward to whichever player the chain
// left behind. Float arrays for the volumes pass through a local copy on their way between script
// memory and the player.
ULC_IMPLEMENT_HOLDER_CLASS(AudioPlayerObject, ULCVolatileObject, player)

namespace {

// Tries `attempt` on the held player, a new decoding player and the
// system's player in turn; the first that succeeds is held.
NBXError OpenChain(ZerovaGL::ZGLAudioPlayerInterface*& held,
                   const std::function<NBXError(ZerovaGL::ZGLAudioPlayerInterface*)>& attempt,
                   const std::function<void()>& rewind) {
    // A player already held gets the first try, so a reopen that it can handle keeps the same
    // object.
    if (held) {
        if (attempt(held) == NBX_SUCCESS)
            return NBX_SUCCESS;
        // `held` refers to the wrapper's own member. It is nulled right after the delete, so that
        // when the rest of the chain fails too, the wrapper is left without a player and not with
        // a pointer its destructor would delete again.
        delete held;
        held = nullptr;
        rewind();
    }
    auto* decoding = new ZerovaGL::ZGLAudioDecodingPlayer;
    // This code is kept to the end of the chain, as it is what the caller gets when nothing
    // succeeds.
    const NBXError code = attempt(decoding);
    if (code == NBX_SUCCESS) {
        held = decoding;
        return NBX_SUCCESS;
    }
    delete decoding;
    // The rewind follows the delete, so whatever the player does to the source while it is
    // destroyed cannot shift the start of the next attempt.
    rewind();
    // A null here means there is no system player to try, and the chain ends with the decoding
    // player's code.
    if (ZerovaGL::ZGLAudioPlayerInterface* system =
            ZerovaGL::media_platform::NewSystemAudioPlayer()) {
        if (attempt(system) == NBX_SUCCESS) {
            held = system;
            return NBX_SUCCESS;
        }
        delete system;
        rewind();
    }
    // With a decoding player that fails with 5 and a system player that fails with 1, the caller
    // gets 5 and `held` is null.
    return code;
}

}  // namespace

AudioPlayerObject::~AudioPlayerObject() {
    delete player;
}

const char16_t* AudioPlayerObject::GetScriptClassName() {
    return scriptClassName;
}

// Takes ownership of the new player. The comparison matters: attaching the player already held
// would otherwise delete the very object that is then stored.
void AudioPlayerObject::Attach(ZerovaGL::ZGLAudioPlayerInterface* newPlayer) {
    if (newPlayer == player)
        return;
    delete player;
    player = newPlayer;
}

// Each attempt gets the path itself, so there is no position to restore and the rewind does
// nothing.
NBXError AudioPlayerObject::OpenPlayer(const char16_t* path, u64 flags,
                                       SSystem::SEnvironment* opener) {
    return OpenChain(
        player, [&](ZerovaGL::ZGLAudioPlayerInterface* p) { return p->Open(path, flags, opener); },
        [] {});
}

NBXError AudioPlayerObject::CreatePlayer(SSystem::SFileInterface* stream, u64 flags) {
    if (!stream)
        return 1;
    // Taken once, before the first attempt, so that later attempts start where the caller left the
    // stream and not at its beginning. A stream handed over at byte 512 is sent back to 512 after
    // a failed attempt.
    const u64 position = stream->GetPosition();
    return OpenChain(
        player,
        [&](ZerovaGL::ZGLAudioPlayerInterface* p) { return p->Create(stream, false, flags); },
        [&] { (void)stream->Seek(static_cast<i64>(position), SSystem::kSeekBegin); });
}

AudioPlayerObject* AudioPlayerObject::ClonePlayerObject() {
    auto* clone = new AudioPlayerObject;
    // Copies the pointer, not the text, so the name must outlive both wrappers.
    clone->scriptClassName = scriptClassName;
    clone->player = player ? player->ClonePlayer() : nullptr;
    return clone;
}

// The player stays attached after its Close, so a later Open or Create tries that same object
// first.
NBXError AudioPlayerObject::ClosePlayer() {
    return player ? player->Close() : 0;
}

}  // namespace ULCZerova2

using ULCZerova2::AudioPlayerObject;
using ULCZerova2::ReturnBoolean;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLAudioPlayerInterface;

namespace {

// A counted float array copied through a local one (script memory need not
// be aligned for floats).
struct Volumes {
    ULCZerova2::CountedPointer script;
    std::vector<float> values;

    // The local array takes its size from the translated count, not from the argument. Two volumes
    // make 2 floats, or 8 bytes copied from the script. Without host memory nothing is copied, and
    // Data gives null although the array may have elements.
    Volumes(Context* context, u64 address, u32 count)
        : script(ULCZerova2::TranslateCounted(context, address, count, sizeof(float))) {
        values.resize(script.count);
        if (script.host)
            std::memcpy(values.data(), script.host, values.size() * sizeof(float));
    }
    float* Data() { return script.host ? values.data() : nullptr; }
    // Has to run after the player has filled the array, since the player writes to the local copy
    // and the script would not see the values otherwise.
    void CopyOut() {
        if (script.host)
            std::memcpy(script.host, values.data(), values.size() * sizeof(float));
    }
};

}  // namespace

// A native on the held player: `none` without one, else `give` of `call`.
#define ULC_AUDIO_NATIVE(method, call, give, none)                                 \
    const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_##method(Context* context,  \
                                                                const u64* args) { \
        auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);           \
        if (!wrapper)                                                              \
            return ULC_INVALID_THIS(u"AudioPlayer", u## #method);                  \
        ZGLAudioPlayerInterface* player = wrapper->GetPlayer();                    \
        if (!player) {                                                             \
            none;                                                                  \
            return nullptr;                                                        \
        }                                                                          \
        give(context, player->call);                                               \
        return nullptr;                                                            \
    }

namespace {
inline void GiveCode(Context* context, NBXError code) {
    ReturnResult(context, static_cast<i32>(code));
}
inline void GiveU64(Context* context, u64 value) {
    ReturnValue(context, value);
}
}  // namespace

extern "C" {

// The new wrapper holds no player, so playback natives give their failure values until an Open or
// Create succeeds.
ULCZerova2::Object* ulc_new_object_ZerovaGL_AudioPlayer(Context*, u32) {
    return new AudioPlayerObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_Open(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"Open");
    SSystem::SString path;
    // A path that does not map ends the call before the chain runs, which leaves the held player
    // as it was.
    if (!ULCZerova2::ReadInputText(context, args[1], path))
        return ULC_INVALID_POINTER(u"pszFilePath", u"AudioPlayer", u"Open");
    SSystem::SEnvironment* opener = nullptr;
    // The opener stays null unless the calling machine is a StandardVM whose environment is an
    // SEnvironment. The open still goes ahead then, with the null passed on to the player.
    if (auto* standard = SSystem::DynamicCast<ULCZerova2::StandardVM>(context->machine))
        opener = SSystem::DynamicCast<SSystem::SEnvironment>(standard->GetEnvironment());
    GiveCode(context, wrapper->OpenPlayer(path.GetText(), args[2], opener));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_Create(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"Create");
    auto* stream = ULCZerova2::ObjectArgument<SSystem::SFileInterface>(context, args[1]);
    // CreatePlayer answers a null stream with 1 before it touches the held player, so that player
    // is kept.
    GiveCode(context, wrapper->CreatePlayer(stream, args[2]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_ClonePlayer(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"ClonePlayer");
    // A wrapper without a player still yields a new wrapper, one that is empty as well.
    ULCZerova2::ReturnNewObject(context, wrapper->ClonePlayerObject());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_Close(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"Close");
    GiveCode(context, wrapper->ClosePlayer());
    return nullptr;
}

// In these lines the last argument runs when no player is held, and the one before it names the
// function that delivers the player's answer. Without a player, Play gives 1, IsPlaying gives
// false and GetPosition gives 0, so a script cannot tell that 0 from a real position of 0.
ULC_AUDIO_NATIVE(Play, Play(args[1]), GiveCode, ReturnResult(context, 1))
ULC_AUDIO_NATIVE(Stop, Stop(), GiveCode, ReturnResult(context, 1))
ULC_AUDIO_NATIVE(SetLoop,
                 SetLoop(ULCZerova2::SlotBoolean(args[1]), ULCZerova2::SlotInt64(args[2]),
                         ULCZerova2::SlotInt64(args[3])),
                 GiveCode, ReturnResult(context, 1))
ULC_AUDIO_NATIVE(Pause, Pause(), GiveCode, ReturnResult(context, 1))
ULC_AUDIO_NATIVE(Restart, Restart(), GiveCode, ReturnResult(context, 1))
ULC_AUDIO_NATIVE(IsPlaying, IsPlaying(), ReturnBoolean, ReturnBoolean(context, false))
ULC_AUDIO_NATIVE(IsPaused, IsPaused(), ReturnBoolean, ReturnBoolean(context, false))
ULC_AUDIO_NATIVE(GetSampleFrequency, GetSampleFrequency(), GiveU64, ReturnValue(context, 0))
ULC_AUDIO_NATIVE(GetTotalLength, GetTotalLength(), GiveU64, ReturnValue(context, 0))
ULC_AUDIO_NATIVE(GetPosition, GetPosition(), GiveU64, ReturnValue(context, 0))

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_GetVolume(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"GetVolume");
    // The array is checked before the player, so a bad address is an error even on a wrapper that
    // holds no player.
    Volumes volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return u"invalid pointer for AudioPlayer::GetVolume";
    ZGLAudioPlayerInterface* player = wrapper->GetPlayer();
    if (!player) {
        ReturnResult(context, 1);
        return nullptr;
    }
    const NBXError code = player->GetVolume(volumes.Data(), volumes.script.count);
    // Copies back whatever the code was. The array was loaded from script memory first, so
    // elements the player did not write return to the script unchanged.
    volumes.CopyOut();
    GiveCode(context, code);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_SetVolume(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"SetVolume");
    Volumes volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return u"invalid pointer for AudioPlayer::SetVolume";
    ZGLAudioPlayerInterface* player = wrapper->GetPlayer();
    if (!player) {
        ReturnResult(context, 1);
        return nullptr;
    }
    // The array is input here, so nothing is copied back.
    GiveCode(context, player->SetVolume(volumes.Data(), volumes.script.count));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_AudioPlayer_SeekPosition(Context* context, const u64* args) {
    auto* wrapper = ThisObject<AudioPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"AudioPlayer", u"SeekPosition");
    // Gives the script no result; without a player the seek is dropped silently.
    if (ZGLAudioPlayerInterface* player = wrapper->GetPlayer())
        player->SeekPosition(args[1]);
    return nullptr;
}

}  // extern "C"
