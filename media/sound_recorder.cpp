/*
 * Forwards recorder calls to one implementation object, either handed in through the constructor
 * or made on demand. Only enumerating and opening create it; the other calls just test the
 * pointer, so Open has to come before preparing, starting or reading. Close without an
 * implementation counts as success, as there is nothing to undo.
 */
#include "media/sound_recorder.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSoundRecorder, ZerovaGL::ZGLSoundRecorderInterface);

namespace ZerovaGL {

ZGLSoundRecorder::ZGLSoundRecorder(ZGLSoundRecorderInterface* implementation, bool owns)
    : implementation(implementation), ownsImplementation(owns) {}

ZGLSoundRecorder::~ZGLSoundRecorder() {
    // A borrowed implementation is left to its owner; one made on demand has set the flag and goes
    // here.
    if (ownsImplementation)
        delete implementation;
}

bool ZGLSoundRecorder::MakeImplementation() {
    // An implementation already present keeps its ownership flag. A failed creation leaves the
    // pointer null, so the next enumeration or Open tries again.
    if (implementation == nullptr) {
        implementation = media_platform::NewSystemSoundRecorder();
        ownsImplementation = implementation != nullptr;
    }
    return implementation != nullptr;
}

u32 ZGLSoundRecorder::EnumerateDevices(char16_t* names, u32 capacity) {
    return MakeImplementation() ? implementation->EnumerateDevices(names, capacity) : 0;
}

NBXError ZGLSoundRecorder::Open(u32 device, const ZGLSoundFormat* format) {
    return MakeImplementation() ? implementation->Open(device, format) : NBX_FAILURE;
}

NBXError ZGLSoundRecorder::Close() {
    return implementation ? implementation->Close() : NBX_SUCCESS;
}

NBXError ZGLSoundRecorder::PrepareStream(u32 bytes) {
    return implementation ? implementation->PrepareStream(bytes) : NBX_FAILURE;
}

u32 ZGLSoundRecorder::Read(void* destination, u32 bytes) {
    return implementation ? implementation->Read(destination, bytes) : 0;
}

NBXError ZGLSoundRecorder::Start() {
    return implementation ? implementation->Start() : NBX_FAILURE;
}

NBXError ZGLSoundRecorder::Stop() {
    return implementation ? implementation->Stop() : NBX_FAILURE;
}

NBXError ZGLSoundRecorder::GetVolume(float* volumes, u32 count) {
    return implementation ? implementation->GetVolume(volumes, count) : NBX_FAILURE;
}

NBXError ZGLSoundRecorder::SetVolume(const float* volumes, u32 count) {
    return implementation ? implementation->SetVolume(volumes, count) : NBX_FAILURE;
}

bool ZGLSoundRecorder::IsRecording() {
    return implementation != nullptr && implementation->IsRecording();
}

}  // namespace ZerovaGL
