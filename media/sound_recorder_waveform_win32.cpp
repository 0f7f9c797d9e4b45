// The waveIn recorder: two capture buffers that the device fills in turn;
// its call-back queues what they hold and hands them back.
#include <windows.h>

#include <mmsystem.h>

#include <new>

#include "media/sound_recorder.h"
#include "media/system_sound_recorders.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWin32MMSoundRecorder, ZerovaGL::ZGLSoundRecorderInterface);

namespace ZerovaGL {

// The device writes to these headers while it records, so they must stay in place from prepare to
// unprepare. `prepared` is set only once both halves have been prepared.
struct ZGLWin32MMSoundRecorder::Headers {
    WAVEHDR half[2] = {};
    bool prepared = false;
};

namespace {

HWAVEIN Handle(void* device) {
    return static_cast<HWAVEIN>(device);
}

// `instance` is the recorder that Open passed to waveInOpen, and for WIM_DATA `first` is the
// finished WAVEHDR. The open and close messages need no action.
void CALLBACK WaveInCallback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR first,
                             DWORD_PTR) {
    if (message == WIM_DATA)
        reinterpret_cast<ZGLWin32MMSoundRecorder*>(instance)->OnData(
            reinterpret_cast<void*>(first));
}

}  // namespace

ZGLWin32MMSoundRecorder::ZGLWin32MMSoundRecorder() : headers(std::make_unique<Headers>()) {}

ZGLWin32MMSoundRecorder::~ZGLWin32MMSoundRecorder() {
    Close();
}

u32 ZGLWin32MMSoundRecorder::EnumerateDevices(char16_t* names, u32 capacity) {
    u32 used = 0;
    u32 written = 0;
    const UINT count = waveInGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        WAVEINCAPSW caps{};
        if (waveInGetDevCapsW(id, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
            continue;
        // Ensures a terminator inside the array, because AppendDeviceName scans for the NUL
        // without a limit.
        caps.szPname[MAXPNAMELEN - 1] = 0;
        if (!sound_capture::AppendDeviceName(names, capacity, &used,
                                             reinterpret_cast<const char16_t*>(caps.szPname)))
            break;
        ++written;
    }
    return written;
}

// The device is opened directly in the requested format, so Read can hand out queued bytes without
// converting them.
NBXError ZGLWin32MMSoundRecorder::Open(u32 deviceIndex, const ZGLSoundFormat* newFormat) {
    Close();
    if (newFormat == nullptr)
        return NBX_FAILURE;
    format = *newFormat;
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = format.frequency;
    wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(zglSoundBlockSize(format));
    wave.nAvgBytesPerSec = zglSoundBytesPerSecond(format);
    HWAVEIN handle = nullptr;
    if (waveInOpen(&handle, deviceIndex, &wave, reinterpret_cast<DWORD_PTR>(&WaveInCallback),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
        return NBX_FAILURE;
    device = handle;
    return NBX_SUCCESS;
}

NBXError ZGLWin32MMSoundRecorder::PrepareStream(u32 bytes) {
    // Refused while recording, because the device holds pointers into captureBuffer and a new
    // assignment could move or overwrite that memory.
    if (device == nullptr || recording)
        return NBX_FAILURE;
    const u32 half =
        sound_capture::CaptureHalfBytes(bytes, zglSoundBlockSize(format), format.frequency);
    // Keeps both halves together within a signed 32-bit size: the largest half allowed is
    // 1073741823 bytes, which makes 2147483646 for the two.
    if (half == 0 || half > 0x7FFFFFFFu / 2)
        return NBX_FAILURE;
    try {
        captureBuffer.assign(static_cast<std::size_t>(half) * 2, 0);
    } catch (const std::bad_alloc&) {
        // An empty buffer makes the next Start try again with the default size.
        captureBuffer.clear();
        return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError ZGLWin32MMSoundRecorder::Start() {
    if (device == nullptr)
        return NBX_FAILURE;
    if (recording)
        return NBX_SUCCESS;
    if (captureBuffer.empty() && PrepareStream(0) != NBX_SUCCESS)
        return NBX_FAILURE;
    const HWAVEIN handle = Handle(device);
    const u32 half = GetHalfBytes();
    for (int i = 0; i < 2; ++i) {
        WAVEHDR& header = headers->half[i];
        header = WAVEHDR{};
        // The halves lie one behind the other: with 4096 bytes each, the headers point at offsets
        // 0 and 4096.
        header.lpData = reinterpret_cast<LPSTR>(captureBuffer.data() + i * half);
        header.dwBufferLength = half;
        if (waveInPrepareHeader(handle, &header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
            // If the second header fails, the first is already prepared and has to be undone, as
            // `prepared` is still false and Stop would not do it.
            if (i == 1)
                waveInUnprepareHeader(handle, &headers->half[0], sizeof(WAVEHDR));
            return NBX_FAILURE;
        }
    }
    headers->prepared = true;
    // Cleared before the buffers are queued; otherwise OnData would keep the first finished buffer
    // instead of handing it back.
    stopping = false;
    waveInReset(handle);
    // Both halves are queued before the start, so the device can fill one while the call-back
    // empties the other.
    waveInAddBuffer(handle, &headers->half[0], sizeof(WAVEHDR));
    waveInAddBuffer(handle, &headers->half[1], sizeof(WAVEHDR));
    waveInStart(handle);
    recording = true;
    return NBX_SUCCESS;
}

// Runs through the waveIn call-back, so the queue it shares with Read is locked, though only for
// the copy. Once `stopping` is set, the bytes of a partly filled buffer are still queued, but the
// buffer is not added again, since Stop needs both back to unprepare them.
void ZGLWin32MMSoundRecorder::OnData(void* data) {
    auto* header = static_cast<WAVEHDR*>(data);
    {
        SSystem::SCriticalSectionLock lock(section);
        if (header->dwBytesRecorded != 0)
            (void)queue.Write(header->lpData, header->dwBytesRecorded);
    }
    header->dwBytesRecorded = 0;
    if (!stopping)
        waveInAddBuffer(Handle(device), header, sizeof(WAVEHDR));
}

NBXError ZGLWin32MMSoundRecorder::Stop() {
    if (device == nullptr)
        return NBX_FAILURE;
    if (!recording)
        return NBX_SUCCESS;
    const HWAVEIN handle = Handle(device);
    // Set before the device is stopped, because stopping and resetting return buffers through
    // OnData, which must not queue them again.
    stopping = true;
    waveInStop(handle);
    // Stop leaves a buffer queued; the reset hands every buffer back, so
    // both can be unprepared.
    waveInReset(handle);
    recording = false;
    if (headers->prepared) {
        for (WAVEHDR& header : headers->half)
            waveInUnprepareHeader(handle, &header, sizeof(WAVEHDR));
        headers->prepared = false;
    }
    return NBX_SUCCESS;
}

// Stops first, since waveInClose fails while buffers are still queued. The section is locked only
// after that, because OnData needs it for the buffers that Stop brings back; by the time the queue
// is discarded no more data arrives.
NBXError ZGLWin32MMSoundRecorder::Close() {
    if (recording)
        Stop();
    if (device != nullptr) {
        waveInClose(Handle(device));
        device = nullptr;
    }
    SSystem::SCriticalSectionLock lock(section);
    sound_capture::DiscardQueued(queue);
    return NBX_SUCCESS;
}

u32 ZGLWin32MMSoundRecorder::Read(void* destination, u32 bytes) {
    if (destination == nullptr)
        return 0;
    SSystem::SCriticalSectionLock lock(section);
    return queue.Read(destination, bytes);
}

// Answers full volume for each entry without asking the device; a null array is accepted and still
// gives success.
NBXError ZGLWin32MMSoundRecorder::GetVolume(float* volumes, u32 count) {
    for (u32 i = 0; volumes != nullptr && i < count; ++i)
        volumes[i] = 1.0f;
    return NBX_SUCCESS;
}

NBXError ZGLWin32MMSoundRecorder::SetVolume(const float*, u32) {
    return NBX_FAILURE;  // waveIn has no input volume
}

namespace media_platform {

// A failed allocation gives null, which MakeImplementation reports as having no recorder.
ZGLSoundRecorderInterface* NewSystemSoundRecorder() {
    if (ZGLWinCoreAudioRecorder::HasCaptureEndpoint())
        return new (std::nothrow) ZGLWinCoreAudioRecorder();
    return new (std::nothrow) ZGLWin32MMSoundRecorder();
}

}  // namespace media_platform

}  // namespace ZerovaGL
