// The wrapper, factory and natives of "ZerovaGL::MediaPlayer". The audio
// player's natives answer for it too, through its wrapper operations;
// these add the picture. Records in script memory go through local ones:
// script memory need not be aligned for them.
#include <cstring>

#include "graphics/window/core/abstract_window.h"
#include "natives/media_player_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "raster/paint/paint_context_interface.h"
#include "runtime/object/object_cast.h"
#include "vm/machine/standard_vm.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

// Wraps an engine media player for scripts and passes its frame and end events on to a script
// listener. The wrapper starts with a player, but a failed open can leave it with none, so users
// of GetMediaPlayer must check for null. The script's listener reference lives in the wrapper, not
// in the player; it therefore outlasts a change of player, and Opened attaches the wrapper again
// after each successful open. Events then run from NotifyFrame or NotifyEnd through Notify to a
// virtual call in the machine. That path can run on a player thread, which is why the listener
// field is atomic.
ULC_IMPLEMENT_HOLDER_CLASS(MediaPlayerObject, AudioPlayerObject, GetPlayer())

namespace {

// The one place players are made for this wrapper, by the constructor and by both open paths, so a
// replacement gets the same volume line as the first.
ZerovaGL::ZGLMediaPlayer* NewMediaPlayer() {
    auto* player = new ZerovaGL::ZGLMediaPlayer;
    player->SetVolumeLine(ZerovaGL::ZGLAudioPlayer::kLineComposition);
    return player;
}

}  // namespace

MediaPlayerObject::MediaPlayerObject(VirtualMachine* vm) : machine(vm) {
    scriptClassName = u"ZerovaGL::MediaPlayer";
    // Having a player from the start lets a script set its listener before it opens a movie.
    Attach(NewMediaPlayer());
}

MediaPlayerObject::~MediaPlayerObject() {
    // The player's threads may be notifying this wrapper: they end with the
    // player, before the wrapper's fields go.
    if (ZerovaGL::ZGLMediaPlayer* player = GetMediaPlayer())
        (void)player->SetNotificationListener(nullptr);
    // The listener is taken off first, so the player is let go only after it was told to stop
    // notifying this object.
    Attach(nullptr);
}

ZerovaGL::ZGLMediaPlayer* MediaPlayerObject::GetMediaPlayer() const {
    // Every player this wrapper holds is made here as a media player.
    return static_cast<ZerovaGL::ZGLMediaPlayer*>(GetPlayer());
}

NBXError MediaPlayerObject::Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    // The volatile interface must go first, because Load reads the two parts in this order.
    if (ULCVolatileObject::Save(stream, vm, context) != 0)
        return 1;
    return WriteU64(stream, scriptListener.load()) ? 0 : 1;
}

NBXError MediaPlayerObject::Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    NBX_IGNORE_STATUS(ULCVolatileObject::Load(stream, vm, context),
                      "a short record leaves no interface, as for every volatile object");
    // Going through SetScriptListener rather than storing the field also attaches the wrapper to
    // the player at hand. When the 8 bytes are cut short, 0 is set, which clears and detaches the
    // listener, and the load still succeeds.
    u64 saved = 0;
    (void)SetScriptListener(ReadU64(stream, saved) ? saved : 0);
    return 0;
}

// Returns the code unchanged so that callers can end with it. A failed open or an absent script
// listener attaches nothing.
NBXError MediaPlayerObject::Opened(NBXError code) {
    if (code == NBX_SUCCESS && scriptListener.load() != 0)
        if (ZerovaGL::ZGLMediaPlayer* player = GetMediaPlayer())
            (void)player->SetNotificationListener(this);
    return code;
}

// Two attempts: the held player first, which keeps that object when it works, then a new one. A
// wrapper left empty by an earlier failure goes straight to the second.
NBXError MediaPlayerObject::OpenPlayer(const char16_t* path, u64 flags,
                                       SSystem::SEnvironment* opener) {
    if (ZerovaGL::ZGLMediaPlayer* held = GetMediaPlayer()) {
        if (held->Open(path, flags, opener) == NBX_SUCCESS)
            return Opened(NBX_SUCCESS);
        // The player that failed is dropped before its successor is made, so the two are never
        // held together. The script's listener reference stays in the wrapper for the next
        // successful open.
        Attach(nullptr);
    }
    ZerovaGL::ZGLMediaPlayer* fresh = NewMediaPlayer();
    const NBXError code = fresh->Open(path, flags, opener);
    if (code != NBX_SUCCESS) {
        // Not attached yet, so the new player is still owned here and must be deleted by hand.
        delete fresh;
        return code;
    }
    Attach(fresh);
    return Opened(code);
}

NBXError MediaPlayerObject::CreatePlayer(SSystem::SFileInterface* stream, u64 flags) {
    if (!stream)
        return 1;
    // Taken before anything reads the stream. If it stands at 100 and a failed Create leaves it at
    // 164, the seek puts it back to 100, so the second attempt sees the same bytes; after a second
    // failure the caller finds it at 100 too.
    const u64 position = stream->GetPosition();
    if (ZerovaGL::ZGLMediaPlayer* held = GetMediaPlayer()) {
        if (held->Create(stream, false, flags) == NBX_SUCCESS)
            return Opened(NBX_SUCCESS);
        Attach(nullptr);
        (void)stream->Seek(static_cast<i64>(position), SSystem::kSeekBegin);
    }
    ZerovaGL::ZGLMediaPlayer* fresh = NewMediaPlayer();
    const NBXError code = fresh->Create(stream, false, flags);
    if (code != NBX_SUCCESS) {
        delete fresh;
        (void)stream->Seek(static_cast<i64>(position), SSystem::kSeekBegin);
        return code;
    }
    Attach(fresh);
    return Opened(code);
}

// The constructor has already given the clone a player of its own; Attach puts the cloned one in
// its place, or none when there is nothing to clone or the copy is not a media player. The script
// listener is not copied, so the clone starts without one.
AudioPlayerObject* MediaPlayerObject::ClonePlayerObject() {
    auto* clone = new MediaPlayerObject(machine);
    clone->scriptClassName = scriptClassName;
    ZerovaGL::ZGLMediaPlayer* player = GetMediaPlayer();
    clone->Attach(player ? SSystem::DynamicCast<ZerovaGL::ZGLMediaPlayer>(player->ClonePlayer())
                         : nullptr);
    return clone;
}

// The swap is a single atomic step, so a notification under way sees either the old or the new
// reference. Setting A and then 0 on a new wrapper returns 0 and then A, and the second call
// detaches the wrapper from the player.
u64 MediaPlayerObject::SetScriptListener(u64 listener) {
    const u64 previous = scriptListener.exchange(listener);
    if (ZerovaGL::ZGLMediaPlayer* player = GetMediaPlayer())
        (void)player->SetNotificationListener(listener ? this : nullptr);
    return previous;
}

void MediaPlayerObject::Notify(int slot) {
    // Read once into a local, so the check for 0 and the call below use the same reference even if
    // a script changes the listener meanwhile.
    const u64 listener = scriptListener.load();
    if (listener == 0 || !machine)
        return;
    // Pooled calls belong to StandardVM; on another kind of machine the notification is dropped.
    if (auto* standard = static_cast<StandardVM*>(machine->DynamicCast(&StandardVM::classInfo))) {
        // A reference carries the handle in its upper 32 bits and the offset in the lower, so
        // handle 5 becomes 0x0000000500000000, the start of this wrapper. The listener itself goes
        // first, as the called method's this.
        const u64 args[2] = {listener, u64{handle} << 32};
        (void)standard->CallVirtualPooled(listener, slot, args, 2);
    }
}

void MediaPlayerObject::NotifyFrame(ZerovaGL::ZGLMediaPlayerInterface*) {
    Notify(0);
}

void MediaPlayerObject::NotifyEnd(ZerovaGL::ZGLMediaPlayerInterface*) {
    Notify(1);
}

}  // namespace ULCZerova2

using ULCZerova2::MediaPlayerObject;
using ULCZerova2::ReturnResult;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;

namespace {

// A 16-byte rectangle argument {x, y, width, height} copied out of script
// memory; `good` false when a non-zero address does not hold it whole.
struct RectArgument {
    Rect rect{};
    bool present = false;
    bool good = true;

    // Three outcomes: a zero address is good but not present, a full rectangle is good and
    // present, and an unusable address is not good. Callers test good first and decide themselves
    // whether a missing rectangle is allowed.
    RectArgument(Context* context, u64 address) {
        const ULCZerova2::ScriptPointer script = TranslatePointer(context, address, sizeof rect);
        good = script.good;
        present = script.host != nullptr;
        if (present)
            std::memcpy(&rect, script.host, sizeof rect);
    }
    // Points into this object, so it must not be used after the RectArgument is gone.
    const Rect* Get() const { return present ? &rect : nullptr; }
};

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_MediaPlayer(Context* context, u32) {
    return new MediaPlayerObject(context ? context->machine : nullptr);
}

const char16_t* ulc_nakedcall_ZerovaGL_MediaPlayer_GetVideoSize(Context* context, const u64* args) {
    auto* wrapper = ThisObject<MediaPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"MediaPlayer", u"GetVideoSize");
    // The player writes both words: a missing record is refused too.
    const ULCZerova2::ScriptPointer out = TranslatePointer(context, args[1], 8);
    if (!out.good || !out.host)
        return ULC_INVALID_POINTER(u"sizeVideo", u"MediaPlayer", u"GetVideoSize");
    ZerovaGL::ZGLMediaPlayer* player = wrapper->GetMediaPlayer();
    // The 8 bytes checked above are these two words. They reach the script only on success; a
    // wrapper without a player answers 1 and leaves the record untouched.
    u32 size[2] = {};
    const NBXError code = player ? player->GetVideoSize(size) : 1;
    if (code == NBX_SUCCESS)
        std::memcpy(out.host, size, sizeof size);
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_MediaPlayer_SetVideoView(Context* context, const u64* args) {
    auto* wrapper = ThisObject<MediaPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"MediaPlayer", u"SetVideoView");
    auto* window = ULCZerova2::ObjectArgument<ZerovaGL::ZGLAbstractWindow>(context, args[1]);
    const RectArgument view(context, args[2]);
    if (!view.good)
        return ULC_INVALID_POINTER(u"rectVideo", u"MediaPlayer", u"SetVideoView");
    ZerovaGL::ZGLMediaPlayer* player = wrapper->GetMediaPlayer();
    // Unlike DrawVideo, a missing rectangle is accepted and reaches the player as null, and so is
    // a null window.
    ReturnResult(context,
                 static_cast<i32>(player ? player->SetVideoView(window, view.Get(), args[3]) : 1));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_MediaPlayer_DrawVideo(Context* context, const u64* args) {
    auto* wrapper = ThisObject<MediaPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"MediaPlayer", u"DrawVideo");
    auto* target = ULCZerova2::ObjectArgument<ZerovaGL::ZGLPaintContextInterface>(context, args[1]);
    const RectArgument destination(context, args[2]);
    if (!destination.good)
        return ULC_INVALID_POINTER(u"rectDst", u"MediaPlayer", u"DrawVideo");
    ZerovaGL::ZGLMediaPlayer* player = wrapper->GetMediaPlayer();
    // Nothing is drawn through a missing context or rectangle.
    NBXError code = 1;
    if (player && target && destination.present)
        code = player->DrawVideo(target, destination.Get(), ULCZerova2::SlotUInt32(args[3]),
                                 ULCZerova2::SlotUInt32(args[4]));
    ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_MediaPlayer_SetNotificationListener(Context* context,
                                                                           const u64* args) {
    auto* wrapper = ThisObject<MediaPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"MediaPlayer", u"SetNotificationListener");
    // The reference is kept as the script gave it, without a check here, and the previous one goes
    // back in full 64 bits so that the script can restore it later.
    ULCZerova2::ReturnValue(context, wrapper->SetScriptListener(args[1]));
    return nullptr;
}

}  // extern "C"
