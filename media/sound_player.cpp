/*
 * Forwards sound player calls to an implementation that is either handed in or created by the
 * first Open. Before one exists, calls answer with fixed values, and only the listener is
 * remembered, to be passed on at creation. A volume set that early is refused, not stored. No
 * locking is done here.
 */
#include "media/sound_player.h"

#include <new>

#include "media/direct_sound_player.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundPlayer, ZerovaGL::ZGLSoundPlayerInterface);

namespace ZerovaGL {

// A null implementation is allowed: Open then creates one and takes ownership of it.
ZGLSoundPlayer::ZGLSoundPlayer(ZGLSoundPlayerInterface* implementation, bool owns)
    : implementation(implementation), ownsImplementation(owns) {}

ZGLSoundPlayer::~ZGLSoundPlayer() {
    if (ownsImplementation)
        delete implementation;
}

// This class and its bases are tested first, so the implementation is asked only about records the
// forwarder does not match.
bool ZGLSoundPlayer::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&classInfo, record))
        return true;
    return implementation != nullptr && implementation->IsKindOf(record);
}

// The result may point at the implementation, a different object from this one. It must match the
// record asked for, and an owned implementation dies with the forwarder.
void* ZGLSoundPlayer::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return static_cast<void*>(this);
    return implementation != nullptr ? implementation->DynamicCast(record) : nullptr;
}

NBXError ZGLSoundPlayer::Open(const ZGLSoundFormat* format) {
    // Runs once: the implementation is kept after a failed Open or a Close, and later calls reuse
    // it.
    if (implementation == nullptr) {
        implementation = new (std::nothrow) ZGLDirectSoundPlayer();
        if (implementation == nullptr)
            return NBX_FAILURE;
        ownsImplementation = true;
        // Attached before Open, so a listener set early is in place when the implementation opens.
        if (listener != nullptr)
            implementation->SetListener(listener);
    }
    return implementation->Open(format);
}

NBXError ZGLSoundPlayer::Close() {
    // Closing a player without an implementation counts as success, unlike the other commands.
    return implementation ? implementation->Close() : NBX_SUCCESS;
}

NBXError ZGLSoundPlayer::WriteStatic(const void* data, u32 bytes) {
    return implementation ? implementation->WriteStatic(data, bytes) : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::PrepareStream(u32 bytes) {
    return implementation ? implementation->PrepareStream(bytes) : NBX_FAILURE;
}

u32 ZGLSoundPlayer::Write(const void* data, u32 bytes) {
    // Zero means no bytes were accepted, so the caller still holds all its data.
    return implementation ? implementation->Write(data, bytes) : 0;
}

NBXError ZGLSoundPlayer::Play(u64 flags) {
    return implementation ? implementation->Play(flags) : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::Stop() {
    return implementation ? implementation->Stop() : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::Pause() {
    return implementation ? implementation->Pause() : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::Restart() {
    return implementation ? implementation->Restart() : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::GetVolume(float* volumes, u32 count) {
    return implementation ? implementation->GetVolume(volumes, count) : NBX_FAILURE;
}

NBXError ZGLSoundPlayer::SetVolume(const float* volumes, u32 count) {
    return implementation ? implementation->SetVolume(volumes, count) : NBX_FAILURE;
}

bool ZGLSoundPlayer::IsPlaying() {
    return implementation != nullptr && implementation->IsPlaying();
}

bool ZGLSoundPlayer::IsPaused() {
    return implementation != nullptr && implementation->IsPaused();
}

u64 ZGLSoundPlayer::GetPlayingPosition() {
    return implementation ? implementation->GetPlayingPosition() : 0;
}

NBXError ZGLSoundPlayer::SeekPosition(u64 byteOffset) {
    return implementation ? implementation->SeekPosition(byteOffset) : NBX_FAILURE;
}

// Returns the listener recorded here, not the implementation's answer, so the result is the same
// before and after the first Open.
ZGLSoundPlayerListener* ZGLSoundPlayer::SetListener(ZGLSoundPlayerListener* newListener) {
    ZGLSoundPlayerListener* previous = listener;
    listener = newListener;
    if (implementation != nullptr)
        implementation->SetListener(newListener);
    return previous;
}

}  // namespace ZerovaGL
