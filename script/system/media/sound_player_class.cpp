// SoundPlayer: PCM output for scripts, whole sounds or streams fed by a
// listener bridge.
#include <memory>
#include <vector>

#include "media/sound_player.h"
#include "runtime/parse/parser_error.h"
#include "runtime/thread/process_locks.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/class/function_object.h"
#include "script/core/context.h"
#include "script/system/media/sound_classes.h"
#include "script/system/media/volume_arguments.h"

// Lets scripts drive the engine's sound player and lets a script object feed it. A script call
// lands in a handler that unwraps the player through CastThis, converts the arguments and turns
// the player's answer into a script value. For streams control runs the other way: the player
// calls OnStream on the bridge, which runs the script's "onStream" with a wrapper of that player.
// Wrapper, player and bridge are tied together: the wrapper holds the bridge as a dependency, the
// player has only a plain pointer to it, and the bridge refers back to the player so that its
// destructor can unhook it.
PL_IMPLEMENT_CLASS(PLSoundPlayerClass, PLClass);
PL_IMPLEMENT_CLASS(PLSoundPlayerClass::FormatClass, PLClass);
PL_IMPLEMENT_CLASS(PLSoundPlayerClass::ListenerClass, PLClass);
PL_IMPLEMENT_CLASS(PLSoundPlayerClass::Listener, PLGenericObject);

namespace Pellion {

namespace {

using ZerovaGL::ZGLSoundPlayerInterface;

// A null answer means the error is already raised on ctx, so the handlers return nullptr at once
// and leave the player alone.
ZGLSoundPlayerInterface* ThisSoundPlayer(PLContext* ctx, PLObject* self) {
    return PLSoundPlayerClass::CastThis(ctx, self);
}

PLObject* PlayerInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"SoundPlayer.<init> の this が SoundPlayer ではありません");
    // The new player is stored nowhere else, so the wrapper is its one holder. It is created only
    // after the wrapper is known, so a wrong "this" leaves no stray player behind.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZerovaGL::ZGLSoundPlayer));
    return nullptr;
}

PLObject* PlayerOpen(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    PLObject* format = NativeArgument(args, count, 0);
    // A missing or null format is an ordinary failure, answered with false; only a wrong "this"
    // ends in a raised error.
    if (!format)
        return ctx->NewBoolean(false);
    // Fields are looked up by name with 0 as the fallback, and the cast keeps the low 32 bits of
    // the script's 64-bit integer.
    const auto field = [&](const char16_t* name) {
        return static_cast<u32>(format->GetMemberInteger(ctx, name, 0));
    };
    // The braces fill the engine's format in its member order, so the order of the four lookups
    // matters. The record lives on this stack frame and is lent to Open for the call.
    const ZerovaGL::ZGLSoundFormat record{field(u"format"), field(u"frequency"), field(u"channels"),
                                          field(u"bitsPerSample")};
    return StatusAnswer(ctx, player->Open(&record));
}

PLObject* PlayerClose(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    return player ? StatusAnswer(ctx, player->Close()) : nullptr;
}

// The sound bytes of (Uint8Pointer ptrSound, int nBytes): only when the
// pointer's window really holds that many bytes.
const u8* SoundBytes(PLObject** args, u32 count, u32& bytes) {
    PLObject* value = NativeArgument(args, count, 0);
    auto* pointer =
        value
            ? static_cast<PLTypedArrayPointer*>(value->DynamicCast(&PLTypedArrayPointer::classInfo))
            : nullptr;
    // A null answer from here means "refused", and bytes is then left as it was. The callers start
    // it at 0 and look at the pointer first.
    if (!pointer || !pointer->GetBuffer())
        return nullptr;
    // The count stays 64 bits wide until it has been compared, so a large script value cannot be
    // cut down to one that seems to fit. With a 12-byte window, 12 is accepted while 13 and -1 are
    // refused.
    const i64 wanted = NativeInteger(args, count, 1, 0);
    u32 available = 0;
    const u8* data = pointer->GetData(available);
    if (wanted < 0 || static_cast<u64>(wanted) > available)
        return nullptr;
    // A request for 0 bytes is valid even when the window has no address. The static byte gives
    // such a call a non-null pointer, which keeps it apart from a refusal.
    static const u8 nothing = 0;
    bytes = static_cast<u32>(wanted);
    return data ? data : &nothing;
}

PLObject* PlayerWriteStatic(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 bytes = 0;
    const u8* data = SoundBytes(args, count, bytes);
    // Refused bytes never reach the player: the script gets false, just as for a null format in
    // open.
    return data ? StatusAnswer(ctx, player->WriteStatic(data, bytes)) : ctx->NewBoolean(false);
}

PLObject* PlayerWrite(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 bytes = 0;
    const u8* data = SoundBytes(args, count, bytes);
    // The script's write answers a count, not a boolean, so refused bytes give 0, which reads as
    // nothing taken.
    return ctx->NewInteger(data ? player->Write(data, bytes) : 0, 7);
}

PLObject* PlayerPrepareStream(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    // The fallback of 0 agrees with the default "nBytes = 0" in the method's prototype; the two
    // must be changed together.
    return player
               ? StatusAnswer(
                     ctx, player->PrepareStream(static_cast<u32>(NativeInteger(args, count, 0, 0))))
               : nullptr;
}

PLObject* PlayerPlay(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    // As in prepareStream, the fallback repeats the prototype's default, here "nFlags = 0".
    return player
               ? StatusAnswer(ctx, player->Play(static_cast<u64>(NativeInteger(args, count, 0, 0))))
               : nullptr;
}

// stop, pause and restart, by the data word.
PLObject* PlayerControl(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The data word comes from the method table in DeclareMembers: 0 stops, 1 pauses and anything
    // else restarts, so a fourth action needs its own test before the last branch.
    return StatusAnswer(ctx, data == 0   ? player->Stop()
                             : data == 1 ? player->Pause()
                                         : player->Restart());
}

PLObject* PlayerGetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 channels = 0;
    PLObject* array = VolumeArrayArgument(args, count, channels);
    if (!array)
        return ctx->NewBoolean(false);
    // The buffer is fixed at kVolumeChannels floats, so the channel count that VolumeArrayArgument
    // hands back must not exceed that.
    float gains[kVolumeChannels] = {};
    // With no channels the player gets a null pointer instead of an unused buffer. On a nonzero
    // status the function returns before StoreVolumeGains, so the script's array keeps its old
    // values.
    if (player->GetVolume(channels ? gains : nullptr, channels) != 0)
        return ctx->NewBoolean(false);
    StoreVolumeGains(ctx, array, channels, gains);
    return ctx->NewBoolean(true);
}

PLObject* PlayerSetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    u32 channels = 0;
    PLObject* array = VolumeArrayArgument(args, count, channels);
    if (!array)
        return ctx->NewBoolean(false);
    float gains[kVolumeChannels] = {};
    // The script's values are copied into the local buffer before the call, so the player sees
    // plain floats and no script object.
    ReadVolumeGains(ctx, array, channels, gains);
    return StatusAnswer(ctx, player->SetVolume(channels ? gains : nullptr, channels));
}

PLObject* PlayerIsPlaying(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    return player ? ctx->NewBoolean(player->IsPlaying()) : nullptr;
}

PLObject* PlayerIsPaused(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    return player ? ctx->NewBoolean(player->IsPaused()) : nullptr;
}

PLObject* PlayerGetPlayingPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**,
                                   u32) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    return player ? ctx->NewInteger(static_cast<i64>(player->GetPlayingPosition()), 7) : nullptr;
}

PLObject* PlayerSeekPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    return player
               ? StatusAnswer(
                     ctx, player->SeekPosition(static_cast<u64>(NativeInteger(args, count, 0, 0))))
               : nullptr;
}

// Puts the bridge on the player and makes the wrapper keep it alive, because the player's own
// pointer does not. Null, or an object that is not a Listener, clears the listener.
PLObject* PlayerSetListener(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLSoundPlayerInterface* player = ThisSoundPlayer(ctx, self);
    if (!player)
        return nullptr;
    // The wrapper is used unchecked here, which relies on CastThis having accepted the same self
    // above.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    // The earlier listener is looked up before the new one is added; afterwards the search by
    // class could meet the new one instead.
    PLObject* previous = wrapper->FindDependencyOfClass(ctx->FindClass(u"SoundPlayer.Listener"));
    PLObject* value = NativeArgument(args, count, 0);
    auto* listener = value ? static_cast<PLSoundPlayerClass::Listener*>(
                                 value->DynamicCast(&PLSoundPlayerClass::Listener::classInfo))
                           : nullptr;
    // The player is switched over first, so it no longer points at the earlier listener when the
    // wrapper lets that one go.
    player->SetListener(listener);
    if (listener) {
        // The bridge must know its player, or its destructor would have nothing to unhook itself
        // from.
        listener->SetPlayer(player);
        wrapper->AddDependency(listener);
    }
    if (previous)
        wrapper->RemoveDependency(previous);
    return nullptr;
}

// ---- SoundPlayer.Format ----

struct FormatFields {
    i64 frequency;
    i64 channels;
    i64 bits;
};

// The conversions use three of the record's four fields; "format" plays no part. Without a record
// all three are 0, and each conversion then answers 0.
FormatFields FieldsOf(PLContext* ctx, PLObject* self) {
    PLObject* format = self ? self->Dereference() : nullptr;
    if (!format)
        return {0, 0, 0};
    return {format->GetMemberInteger(ctx, u"frequency", 0),
            format->GetMemberInteger(ctx, u"channels", 0),
            format->GetMemberInteger(ctx, u"bitsPerSample", 0)};
}

// Signed 64-bit arithmetic that wraps like the engine's instead of
// overflowing.
i64 Multiply(i64 a, i64 b) {
    // Unsigned multiplication wraps modulo 2 to the 64th, where signed overflow would be
    // undefined. INT64_MAX times 2 gives -2.
    return static_cast<i64>(static_cast<u64>(a) * static_cast<u64>(b));
}

// Serves all four conversions, chosen by the data word from FormatClass's method table. With 8000
// Hz, 2 channels and 16 bits, 10 samples are 40 bytes and 4000 samples are 500 ms, and the inverse
// conversions lead back to 10 and 4000.
PLObject* FormatConvert(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                        u32 count) {
    const FormatFields f = FieldsOf(ctx, self);
    const i64 value = NativeInteger(args, count, 0, 0);
    // Size of one sample across all channels, in bits: 2 channels of 16 bits give 32.
    const i64 frame = Multiply(f.channels, f.bits);
    i64 result = 0;
    switch (data) {
        case 0:  // samplesToBytes
            // The shift turns bits into bytes and rounds down, so -12 bits become -2 bytes where a
            // division by 8 would give -1.
            result = Multiply(value, frame) >> 3;
            break;
        case 1:  // bytesToSamples
            // Bytes become bits before the division, so 7 bytes of a 32-bit frame are 56 / 32, one
            // whole sample. Two divisors are caught first: zero, and -1 under INT64_MIN, whose
            // quotient does not fit in 64 bits.
            result = frame == 0 || (frame == -1 && Multiply(value, 8) == INT64_MIN)
                         ? 0
                         : Multiply(value, 8) / frame;
            break;
        case 2:  // samplesToMilliSec
            // The same two guards as for bytesToSamples, since the frequency also comes from a
            // field the script can set.
            result = f.frequency == 0 || (f.frequency == -1 && Multiply(value, 1000) == INT64_MIN)
                         ? 0
                         : Multiply(value, 1000) / f.frequency;
            break;
        default:  // milliSecToSamples
            // The divisor is the constant 1000, so neither guard is needed here.
            result = Multiply(f.frequency, value) / 1000;
            break;
    }
    return ctx->NewInteger(result, 7);
}

}  // namespace

// ---- the bridge ----

PLSoundPlayerClass::Listener::Listener(PLMachineServices* machine, PLClass* cls)
    : PLGenericObject(cls, kTypeGenericObject), machine_(machine) {}

// Unhooks the bridge only where it is still the current listener. SetListener hands back the
// listener it replaces, so the code clears the slot, looks at what was there and puts it back if
// it was another one. That happens when the player was given a new listener after this one.
PLSoundPlayerClass::Listener::~Listener() {
    SSystem::SObject* target = nullptr;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        target = player_.GetTarget();
    }
    auto* player = target ? static_cast<ZGLSoundPlayerInterface*>(
                                target->DynamicCast(&ZGLSoundPlayerInterface::classInfo))
                          : nullptr;
    // The player keeps a plain pointer: it must not call a listener that
    // is gone.
    if (player) {
        ZerovaGL::ZGLSoundPlayerListener* current = player->SetListener(nullptr);
        if (current != this)
            player->SetListener(current);
    }
    player_.Detach();
}

void PLSoundPlayerClass::Listener::SetPlayer(ZGLSoundPlayerInterface* player) {
    player_.Attach(player);
}

// The function is looked up on the object's own class, which is how a script subclass's body is
// found. If there is none, the request ends quietly and no data is written.
void PLSoundPlayerClass::Listener::OnStream(ZGLSoundPlayerInterface* player) {
    PLContext ctx(machine_, nullptr);
    PLClass* cls = GetOwnClass();
    PLFunctionObject* function = cls ? cls->FindFunction(u"onStream") : nullptr;
    if (!function)
        return;
    // The wrapper borrows the player, so releasing it after the call leaves the player itself
    // alive.
    PLObject* argument = NewBorrowingWrapper(&ctx, u"SoundPlayer", player);
    if (argument) {
        bool matched = false;
        PLObject* result = ctx.CallFunction(function, this, &argument, 1, false, &matched);
        // The matched flag tells a call whose arguments did not fit the prototype from one that
        // ran and returned nothing.
        if (!matched)
            ctx.RaiseError(u"関数の呼び出しで引数がプロトタイプに一致しません");
        ctx.ReleaseObject(result);
        ctx.ReleaseObject(argument);
    }
    ctx.ReleaseObject(function);
    // Whatever the script raised ends with this context.
}

// Copies the script members and keeps this bridge's machine. The player reference is not copied,
// so the copy belongs to no player until SetPlayer is called on it.
PLObject* PLSoundPlayerClass::Listener::Clone(PLContext* ctx) {
    auto* copy = new Listener(machine_, GetOwnClass());
    copy->GetMembers().CloneFrom(ctx, GetMembers());
    return copy;
}

PLObject* PLSoundPlayerClass::Listener::Instantiate(PLContext* ctx) {
    // Takes the machine from the calling context, where Clone keeps the one already stored;
    // OnStream later builds its context on this machine.
    auto* copy = new Listener(ctx->GetMachine(), GetOwnClass());
    copy->GetMembers().InstantiateFrom(ctx, GetMembers());
    return copy;
}

// ---- class bindings ----

ZGLSoundPlayerInterface* PLSoundPlayerClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSoundPlayerInterface>(ctx, self,
                                                             u"this が SoundPlayer ではありません");
}

void PLSoundPlayerClass::FormatClass::DeclareMembers(PLContext* ctx) {
    // The template record gives new formats all four fields at 0, so a conversion on an unfilled
    // format answers 0.
    auto* record = new PLGenericObject(this, kTypeGenericObject);
    for (const char16_t* field : {u"format", u"frequency", u"channels", u"bitsPerSample"})
        NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, field, 0, 0), "a new record takes it");
    SetInstanceTemplate(ctx, record);
    SSystem::SParserErrorTracer tracer;
    // The last column is the data word that selects the case in FormatConvert; the two must stay
    // in step.
    const PLMethodEntry methods[] = {
        {u"samplesToBytes", 1, 0, FormatConvert, u"long", u"long samples", 0},
        {u"bytesToSamples", 1, 0, FormatConvert, u"long", u"long bytes", 1},
        {u"samplesToMilliSec", 1, 0, FormatConvert, u"long", u"long samples", 2},
        {u"milliSecToSamples", 1, 0, FormatConvert, u"long", u"long millisec", 3},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLSoundPlayerClass::ListenerClass::DeclareMembers(PLContext* ctx) {
    // The template is a real Listener and not a generic object, so that Instantiate produces
    // Listeners. The cast in setListener would turn any other object into null.
    SetInstanceTemplate(ctx, new Listener(ctx->GetMachine(), this));
    SSystem::SParserErrorTracer tracer;
    // Abstract: a script subclass gives the body.
    const PLMethodEntry methods[] = {
        {u"onStream", 1, 0, nullptr, nullptr, u"SoundPlayer player"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLSoundPlayerClass::DeclareMembers(PLContext* ctx) {
    // The template wrapper holds no player; PlayerInit attaches a separate one to each object it
    // initialises.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    DefineNestedClass<FormatClass>(ctx, this, u"Format");
    DefineNestedClass<ListenerClass>(ctx, this, u"Listener");
    NBX_IGNORE_STATUS(DefineIntegerMember(ctx, u"formatSoundLinearPCM", 0, 0x400),
                      "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // The number after the name is the argument count, and it includes arguments with defaults:
    // play has 1. stop, pause and restart share one handler and differ by the last column.
    // getVolume is const because it changes the script's array, not the player.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, PlayerInit, nullptr, u""},
        {u"open", 1, 0, PlayerOpen, u"boolean", u"SoundPlayer.Format fmt"},
        {u"close", 0, 0, PlayerClose, u"boolean", u""},
        {u"writeStatic", 2, 0, PlayerWriteStatic, u"boolean", u"Uint8Pointer ptrSound, int nBytes"},
        {u"prepareStream", 1, 0, PlayerPrepareStream, u"boolean", u"int nBytes = 0"},
        {u"write", 2, 0, PlayerWrite, u"int", u"Uint8Pointer ptrSound, int nBytes"},
        {u"play", 1, 0, PlayerPlay, u"boolean", u"long nFlags = 0"},
        {u"stop", 0, 0, PlayerControl, u"boolean", u"", 0},
        {u"pause", 0, 0, PlayerControl, u"boolean", u"", 1},
        {u"restart", 0, 0, PlayerControl, u"boolean", u"", 2},
        {u"getVolume", 2, kConstMethod, PlayerGetVolume, u"boolean",
         u"float[] volumes, int nChannels"},
        {u"setVolume", 2, 0, PlayerSetVolume, u"boolean", u"float[] volumes, int nChannels"},
        {u"isPlaying", 0, kConstMethod, PlayerIsPlaying, u"boolean", u""},
        {u"isPaused", 0, kConstMethod, PlayerIsPaused, u"boolean", u""},
        {u"getPlayingPosition", 0, kConstMethod, PlayerGetPlayingPosition, u"long", u""},
        {u"seekPosition", 1, 0, PlayerSeekPosition, u"boolean", u"long nPos"},
        {u"setListener", 1, 0, PlayerSetListener, nullptr, u"SoundPlayer.Listener listener"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
