// The wrappers, factories and natives of "ZerovaGL::SoundPlayer" and
// "ZerovaGL::SoundRecorder". Records in script memory (formats, volumes,
// device names) are copied through local ones: script memory need not be
// aligned for them.
#include <cstring>
#include <vector>

#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/sound_objects.h"
#include "vm/machine/standard_vm.h"
#include "vm/object/stream_io.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_HOLDER_CLASS(SoundPlayerObject, ULCVolatileObject, player)

SoundPlayerObject::SoundPlayerObject(VirtualMachine* vm)
    : machine(vm), player(new ZerovaGL::ZGLDirectSoundPlayer) {}

SoundPlayerObject::~SoundPlayerObject() {
    // The player's feeder may be asking this listener: it ends with the
    // player, before the wrapper's fields go.
    player->SetListener(nullptr);
    delete player;
}

const char16_t* SoundPlayerObject::GetScriptClassName() {
    return u"ZerovaGL::SoundPlayer";
}

// After the base record come eight bytes with the listener's script address; the player's format,
// position and volumes are not written here. Load reads in the same order, so the two must change
// together.
NBXError SoundPlayerObject::Save(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    if (ULCVolatileObject::Save(stream, vm, context) != 0)
        return 1;
    return WriteU64(stream, scriptListener) ? 0 : 1;
}

NBXError SoundPlayerObject::Load(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                 Context* context) {
    NBX_IGNORE_STATUS(ULCVolatileObject::Load(stream, vm, context),
                      "a short record leaves no interface, as for every volatile object");
    u64 saved = 0;
    // A missing or short field counts as 0, no listener. The value goes through SetScriptListener
    // and not straight into the field, because the player has to be told too.
    SetScriptListener(ReadU64(stream, saved) ? saved : 0);
    return 0;
}

// The player is given this wrapper as its listener, not the script object, and OnStream passes the
// calls on. The new address is stored before the player is told, so a call that comes at once
// finds it. Returns the address it replaces, 0 when there was none.
u64 SoundPlayerObject::SetScriptListener(u64 listener) {
    const u64 previous = scriptListener;
    scriptListener = listener;
    player->SetListener(listener ? this : nullptr);
    return previous;
}

void SoundPlayerObject::OnStream(ZerovaGL::ZGLSoundPlayerInterface*) {
    // One read into a local serves the test, the argument and the call, so the three agree.
    const u64 listener = scriptListener;
    if (listener == 0 || !machine)
        return;
    if (auto* standard = static_cast<StandardVM*>(machine->DynamicCast(&StandardVM::classInfo))) {
        // Slot 1 is the wrapper's script reference, its handle in the upper half: handle 3 gives
        // 0x0000000300000000. The call goes through CallVirtualPooled and not CallWindowScript, so
        // this code neither takes the graphics lock nor marks the machine busy.
        const u64 args[2] = {listener, u64{handle} << 32};
        (void)standard->CallVirtualPooled(listener, 0, args, 2);
    }
}

ULC_IMPLEMENT_HOLDER_CLASS(SoundRecorderObject, ULCVolatileObject, recorder)

SoundRecorderObject::SoundRecorderObject() : recorder(new ZerovaGL::ZGLSoundRecorder) {}

// The recorder is given no listener, so there is nothing to detach first.
SoundRecorderObject::~SoundRecorderObject() {
    delete recorder;
}

const char16_t* SoundRecorderObject::GetScriptClassName() {
    return u"ZerovaGL::SoundRecorder";
}

}  // namespace ULCZerova2

using ULCZerova2::CountedPointer;
using ULCZerova2::ReturnBoolean;
using ULCZerova2::ReturnInteger;
using ULCZerova2::ReturnResult;
using ULCZerova2::ReturnValue;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslateCounted;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLSoundFormat;
using ZerovaGL::ZGLSoundPlayerInterface;
using ZerovaGL::ZGLSoundRecorderInterface;

namespace {

// The 16-byte format at a script address: null for a null pointer.
struct FormatArgument {
    ZGLSoundFormat format;
    // Points at the member above when there is a record, so a copied FormatArgument would still
    // point into the first one; the natives build it as a local and use it in place.
    const ZGLSoundFormat* pointer = nullptr;
    bool good = true;

    FormatArgument(Context* context, u64 address) {
        const ScriptPointer record = TranslatePointer(context, address, sizeof(ZGLSoundFormat));
        // Three outcomes: an address that does not translate clears good, a null address keeps
        // good with a null pointer, and a translated one fills both. Callers must test good first,
        // as a null pointer alone does not tell the first two apart.
        good = record.good;
        if (record.good && !record.IsNull()) {
            std::memcpy(&format, record.host, sizeof format);
            pointer = &format;
        }
    }
};

// A counted float array, copied in before the call and out after it.
struct VolumeArgument {
    // Kept for the whole call, as CopyOut writes back to the same place. Its good flag has to be
    // tested before the engine is called.
    CountedPointer script;
    std::vector<float> volumes;

    VolumeArgument(Context* context, u64 address, u32 count)
        : script(TranslateCounted(context, address, count, sizeof(float))) {
        if (script.host) {
            volumes.resize(script.count);
            std::memcpy(volumes.data(), script.host, volumes.size() * sizeof(float));
        }
    }
    // Tests the script's pointer, not the vector, so that a null argument reaches the engine as
    // null.
    float* Data() { return script.host ? volumes.data() : nullptr; }
    void CopyOut() {
        if (script.host)
            std::memcpy(script.host, volumes.data(), volumes.size() * sizeof(float));
    }
};

}  // namespace

// The natives that only call the engine and hand its answer back.
#define ULC_SOUND_NATIVE(cls, Interface, method, call, give)                                     \
    const char16_t* ulc_nakedcall_ZerovaGL_##cls##_##method(Context* context, const u64* args) { \
        auto* object = ThisObject<Interface>(context, args[0]);                                  \
        if (!object)                                                                             \
            return ULC_INVALID_THIS(u## #cls, u## #method);                                      \
        give(context, object->call);                                                             \
        return nullptr;                                                                          \
    }

namespace {
// These three share the shape (context, value), which lets the macro above take them, or
// ReturnBoolean, as its give argument. The choice decides how the engine's answer reaches the
// script: as a signed result code or as a plain number.
inline void GiveResult(Context* context, NBXError result) {
    ReturnResult(context, static_cast<i32>(result));
}
inline void GiveU32(Context* context, u32 value) {
    ReturnValue(context, value);
}
inline void GiveU64(Context* context, u64 value) {
    ReturnValue(context, value);
}
}  // namespace

extern "C" {

// A null context leaves the wrapper without a machine; its OnStream then returns without a call.
ULCZerova2::Object* ulc_new_object_ZerovaGL_SoundPlayer(Context* context, u32) {
    return new ULCZerova2::SoundPlayerObject(context ? context->machine : nullptr);
}

// No machine is kept, since the recorder wrapper makes no script calls.
ULCZerova2::Object* ulc_new_object_ZerovaGL_SoundRecorder(Context*, u32) {
    return new ULCZerova2::SoundRecorderObject;
}

// ---- SoundPlayer ----

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_Open(Context* context, const u64* args) {
    // The pattern of the hand-written natives: a wrong object or pointer ends the call with an
    // error text before the engine is reached. A failure inside the engine is no such error; it is
    // given to the script as the result, and the native returns null.
    auto* player = ThisObject<ZGLSoundPlayerInterface>(context, args[0]);
    if (!player)
        return ULC_INVALID_THIS(u"SoundPlayer", u"Open");
    const FormatArgument format(context, args[1]);
    if (!format.good)
        return ULC_INVALID_POINTER(u"fmt", u"SoundPlayer", u"Open");
    GiveResult(context, player->Open(format.pointer));
    return nullptr;
}

ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, Close, Close(), GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_WriteStatic(Context* context, const u64* args) {
    auto* player = ThisObject<ZGLSoundPlayerInterface>(context, args[0]);
    if (!player)
        return ULC_INVALID_THIS(u"SoundPlayer", u"WriteStatic");
    // An element size of 1 makes the count a number of bytes. Bytes have no alignment to respect,
    // so the engine gets the script memory itself and not a local copy, unlike the volumes.
    const CountedPointer data = TranslateCounted(context, args[1], SlotUInt32(args[2]), 1);
    if (!data.good)
        return ULC_INVALID_POINTER(u"ptrSound", u"SoundPlayer", u"WriteStatic");
    GiveResult(context, player->WriteStatic(data.host, data.count));
    return nullptr;
}

// The call text is pasted after object-> inside the generated native, so it can name args, and it
// is evaluated only once the object has been checked.
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, PrepareStream,
                 PrepareStream(SlotUInt32(args[1])), GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_Write(Context* context, const u64* args) {
    auto* player = ThisObject<ZGLSoundPlayerInterface>(context, args[0]);
    if (!player)
        return ULC_INVALID_THIS(u"SoundPlayer", u"Write");
    const CountedPointer data = TranslateCounted(context, args[1], SlotUInt32(args[2]), 1);
    if (!data.good)
        return ULC_INVALID_POINTER(u"ptrSound", u"SoundPlayer", u"Write");
    GiveU32(context, player->Write(data.host, data.count));
    return nullptr;
}

ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, Play, Play(args[1]), GiveResult)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, Stop, Stop(), GiveResult)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, Pause, Pause(), GiveResult)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, Restart, Restart(), GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_GetVolume(Context* context, const u64* args) {
    auto* player = ThisObject<ZGLSoundPlayerInterface>(context, args[0]);
    if (!player)
        return ULC_INVALID_THIS(u"SoundPlayer", u"GetVolume");
    VolumeArgument volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return ULC_INVALID_POINTER(u"pVolumes", u"SoundPlayer", u"GetVolume");
    const NBXError result = player->GetVolume(volumes.Data(), volumes.script.count);
    // Runs whatever the result is. The local array began as a copy of the script's, so entries the
    // engine leaves alone go back unchanged: with {0.5, 0.25} passed in and only the first set to
    // 1.0, the script ends with {1.0, 0.25}.
    volumes.CopyOut();
    GiveResult(context, result);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_SetVolume(Context* context, const u64* args) {
    auto* player = ThisObject<ZGLSoundPlayerInterface>(context, args[0]);
    if (!player)
        return ULC_INVALID_THIS(u"SoundPlayer", u"SetVolume");
    VolumeArgument volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return ULC_INVALID_POINTER(u"pVolumes", u"SoundPlayer", u"SetVolume");
    // No CopyOut here: the array is input only, and the script's memory stays as it was.
    GiveResult(context, player->SetVolume(volumes.Data(), volumes.script.count));
    return nullptr;
}

// Of the natives below, the two for positions keep all 64 bits: GiveU64 hands the position out and
// SeekPosition takes its slot whole.
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, IsPlaying, IsPlaying(), ReturnBoolean)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, IsPaused, IsPaused(), ReturnBoolean)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, GetPlayingPosition, GetPlayingPosition(),
                 GiveU64)
ULC_SOUND_NATIVE(SoundPlayer, ZGLSoundPlayerInterface, SeekPosition, SeekPosition(args[1]),
                 GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundPlayer_SetListener(Context* context, const u64* args) {
    // Asks for the wrapper and not for the engine interface, since the script address lives there;
    // calling the player's own SetListener would leave scriptListener unchanged. The address in
    // slot 1 is stored as it comes, and 0 removes the listener.
    auto* wrapper = ThisObject<ULCZerova2::SoundPlayerObject>(context, args[0]);
    if (!wrapper)
        return ULC_INVALID_THIS(u"SoundPlayer", u"SetListener");
    GiveU64(context, wrapper->SetScriptListener(args[1]));
    return nullptr;
}

// ---- SoundRecorder ----

const char16_t* ulc_nakedcall_ZerovaGL_SoundRecorder_EnumerateDevices(Context* context,
                                                                      const u64* args) {
    auto* recorder = ThisObject<ZGLSoundRecorderInterface>(context, args[0]);
    if (!recorder)
        return ULC_INVALID_THIS(u"SoundRecorder", u"EnumerateDevices");
    // The count is in UTF-16 units: 260 stands for 520 bytes.
    const CountedPointer buffer =
        TranslateCounted(context, args[1], SlotUInt32(args[2]), sizeof(char16_t));
    if (!buffer.good)
        return ULC_INVALID_POINTER(u"pwNameBuf", u"SoundRecorder", u"EnumerateDevices");
    // Starts as zeros instead of the script's old contents, and the whole buffer is copied back,
    // so units the engine does not write read 0 afterwards.
    std::vector<char16_t> names(buffer.count);
    // Without a buffer the engine gets null, and its answer is still given to the script.
    const u32 found =
        recorder->EnumerateDevices(buffer.host ? names.data() : nullptr, buffer.count);
    if (buffer.host)
        std::memcpy(buffer.host, names.data(), names.size() * sizeof(char16_t));
    GiveU32(context, found);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_SoundRecorder_Open(Context* context, const u64* args) {
    auto* recorder = ThisObject<ZGLSoundRecorderInterface>(context, args[0]);
    if (!recorder)
        return ULC_INVALID_THIS(u"SoundRecorder", u"Open");
    // The format sits in slot 2 here, behind a u32 in slot 1; the player's Open has it in slot 1.
    const FormatArgument format(context, args[2]);
    if (!format.good)
        return ULC_INVALID_POINTER(u"fmt", u"SoundRecorder", u"Open");
    GiveResult(context, recorder->Open(SlotUInt32(args[1]), format.pointer));
    return nullptr;
}

ULC_SOUND_NATIVE(SoundRecorder, ZGLSoundRecorderInterface, Close, Close(), GiveResult)
ULC_SOUND_NATIVE(SoundRecorder, ZGLSoundRecorderInterface, PrepareStream,
                 PrepareStream(SlotUInt32(args[1])), GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundRecorder_Read(Context* context, const u64* args) {
    auto* recorder = ThisObject<ZGLSoundRecorderInterface>(context, args[0]);
    if (!recorder)
        return ULC_INVALID_THIS(u"SoundRecorder", u"Read");
    // The script's bytes again go to the engine without a local one between, so nothing has to be
    // copied back after the read.
    const CountedPointer data = TranslateCounted(context, args[1], SlotUInt32(args[2]), 1);
    if (!data.good)
        return ULC_INVALID_POINTER(u"ptrSound", u"SoundRecorder", u"Read");
    GiveU32(context, recorder->Read(data.host, data.count));
    return nullptr;
}

// The flags are taken and not used: the recorders have none.
ULC_SOUND_NATIVE(SoundRecorder, ZGLSoundRecorderInterface, Start, Start(), GiveResult)
ULC_SOUND_NATIVE(SoundRecorder, ZGLSoundRecorderInterface, Stop, Stop(), GiveResult)

const char16_t* ulc_nakedcall_ZerovaGL_SoundRecorder_GetVolume(Context* context, const u64* args) {
    auto* recorder = ThisObject<ZGLSoundRecorderInterface>(context, args[0]);
    if (!recorder)
        return ULC_INVALID_THIS(u"SoundRecorder", u"GetVolume");
    VolumeArgument volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return ULC_INVALID_POINTER(u"pVolumes", u"SoundRecorder", u"GetVolume");
    // The result is kept aside so that the volumes are back in script memory before it is given.
    const NBXError result = recorder->GetVolume(volumes.Data(), volumes.script.count);
    volumes.CopyOut();
    GiveResult(context, result);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_SoundRecorder_SetVolume(Context* context, const u64* args) {
    auto* recorder = ThisObject<ZGLSoundRecorderInterface>(context, args[0]);
    if (!recorder)
        return ULC_INVALID_THIS(u"SoundRecorder", u"SetVolume");
    VolumeArgument volumes(context, args[1], SlotUInt32(args[2]));
    if (!volumes.script.good)
        return ULC_INVALID_POINTER(u"pVolumes", u"SoundRecorder", u"SetVolume");
    GiveResult(context, recorder->SetVolume(volumes.Data(), volumes.script.count));
    return nullptr;
}

ULC_SOUND_NATIVE(SoundRecorder, ZGLSoundRecorderInterface, IsRecording, IsRecording(),
                 ReturnBoolean)

}  // extern "C"
