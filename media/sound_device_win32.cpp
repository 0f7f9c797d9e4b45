// The sound device on DirectSound: the device object made through COM, its
// primary buffer, and secondary buffers that play the players' bytes.
#include <windows.h>

#include <mmsystem.h>
#include <objbase.h>

#include <dsound.h>

#include <cstring>

#include "media/sound_device.h"

namespace ZerovaGL::sound_output {

namespace {

// The capabilities of every secondary buffer: current-position rules of
// the newer devices, global focus, position notifications, volume, pan and
// frequency control.
constexpr DWORD kSecondaryBufferFlags = 0x181E0;
// CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
// CLSCTX_REMOTE_SERVER.
constexpr DWORD kDeviceClassContext = 23;

// Fills the PCM description both the primary and the secondary buffers use. For PCM, DirectSound
// expects the block size and the byte rate to agree with the other fields, so both are derived:
// 16-bit stereo at 44100 gives a block of 4 bytes and 176400 bytes per second. The tag is linear
// PCM whatever the format code says.
WAVEFORMATEX WaveFormatOf(const ZGLSoundFormat& format) {
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = static_cast<WORD>(format.channels);
    wave.nSamplesPerSec = format.frequency;
    wave.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    wave.nBlockAlign = static_cast<WORD>(zglSoundBlockSize(format));
    wave.nAvgBytesPerSec = zglSoundBytesPerSecond(format);
    wave.cbSize = 0;
    return wave;
}

// Owns one COM reference to the buffer, taken over from whoever created it and given back in the
// destructor. Copying is deleted because a second owner would release the same reference twice.
class DirectSoundBuffer final : public SoundBuffer {
public:
    DirectSoundBuffer(IDirectSoundBuffer* buffer, u32 size) : buffer(buffer), size(size) {}
    ~DirectSoundBuffer() override {
        buffer->Stop();
        buffer->Release();
    }
    DirectSoundBuffer(const DirectSoundBuffer&) = delete;
    DirectSoundBuffer& operator=(const DirectSoundBuffer&) = delete;

    u32 Size() const override { return size; }

    bool Play(bool looping) override {
        // Without the looping flag the buffer plays once and stops at its end; a stream that
        // refills the ring needs the flag to wrap.
        return SUCCEEDED(buffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0));
    }
    bool Stop() override { return SUCCEEDED(buffer->Stop()); }

    bool GetCursor(u32* cursor) override {
        DWORD play = 0;
        DWORD write = 0;
        // DirectSound also reports a write cursor ahead of the play cursor; it is dropped here. On
        // failure the caller's value stays untouched.
        if (FAILED(buffer->GetCurrentPosition(&play, &write)))
            return false;
        *cursor = play;
        return true;
    }
    bool SetCursor(u32 cursor) override { return SUCCEEDED(buffer->SetCurrentPosition(cursor)); }

    bool IsLost() override {
        DWORD status = 0;
        // A status that cannot be read counts as not lost.
        return SUCCEEDED(buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST) != 0;
    }
    bool Restore() override { return SUCCEEDED(buffer->Restore()); }

    i32 GetVolume() override {
        LONG volume = 0;
        // The fallback of 0 means no attenuation, so an unreadable volume looks like full volume.
        return SUCCEEDED(buffer->GetVolume(&volume)) ? volume : 0;
    }
    i32 GetPan() override {
        LONG pan = 0;
        return SUCCEEDED(buffer->GetPan(&pan)) ? pan : 0;
    }
    bool SetVolumePan(i32 volume, i32 pan) override {
        const bool volumeSet = SUCCEEDED(buffer->SetVolume(volume));
        // The pan call stands first so that a failed volume does not short-circuit it: both
        // settings are tried, and the result is true only when both took.
        return SUCCEEDED(buffer->SetPan(pan)) && volumeSet;
    }

    void CopyToBuffer(u32 offset, const u8* bytes, u32 count) override {
        // The order of the tests matters: once offset is below size, size - offset cannot wrap,
        // while offset + count could. With size 1000 and offset 900, 100 bytes pass and 101 are
        // skipped whole. A caller that wraps around the ring must split its copy.
        if (count == 0 || offset >= size || count > size - offset)
            return;
        void* first = nullptr;
        void* second = nullptr;
        DWORD firstBytes = 0;
        DWORD secondBytes = 0;
        // Lock may hand the range back in two pieces, the second null when one suffices. A lost
        // buffer fails here, and nothing is copied.
        if (FAILED(buffer->Lock(offset, count, &first, &firstBytes, &second, &secondBytes, 0)))
            return;
        std::memcpy(first, bytes, firstBytes);
        if (second != nullptr)
            std::memcpy(second, bytes + firstBytes, secondBytes);
        // Unlock needs the pointers Lock returned, with the bytes written to each piece.
        buffer->Unlock(first, firstBytes, second, secondBytes);
    }

private:
    IDirectSoundBuffer* buffer;
    u32 size;
};

// Owns one reference each to the device object and its primary buffer, and releases the primary
// first. Secondary buffers it creates are owned by their callers and hold their own references.
class DirectSoundDevice final : public SoundDevice {
public:
    DirectSoundDevice(IDirectSound* device, IDirectSoundBuffer* primary)
        : device(device), primary(primary) {}
    ~DirectSoundDevice() override {
        primary->Release();
        device->Release();
    }
    DirectSoundDevice(const DirectSoundDevice&) = delete;
    DirectSoundDevice& operator=(const DirectSoundDevice&) = delete;

    void SetPrimaryFormat(const ZGLSoundFormat& format) override {
        const WAVEFORMATEX wave = WaveFormatOf(format);
        primary->SetFormat(&wave);
    }

    std::unique_ptr<SoundBuffer> CreateBuffer(const ZGLSoundFormat& format, u32 bytes) override {
        // The description points at this local, which has to live only until CreateSoundBuffer
        // returns.
        WAVEFORMATEX wave = WaveFormatOf(format);
        DSBUFFERDESC description{};
        // The x64 record is 40 bytes; a smaller size is refused.
        description.dwSize = sizeof(description);
        description.dwFlags = kSecondaryBufferFlags;
        description.dwBufferBytes = bytes;
        description.lpwfxFormat = &wave;
        IDirectSoundBuffer* buffer = nullptr;
        // Both the result and the pointer are tested, so a wrapper never holds null; its methods
        // use the pointer unchecked.
        if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr)) || buffer == nullptr)
            return nullptr;
        return std::make_unique<DirectSoundBuffer>(buffer, bytes);
    }

private:
    IDirectSound* device;
    IDirectSoundBuffer* primary;
};

// Tries to create the object first and initialises COM only when told it is missing, so a thread
// that already chose its apartment keeps it. If initialising fails, the first error is returned.
HRESULT CreateDeviceObject(IDirectSound** device) {
    HRESULT result = CoCreateInstance(CLSID_DirectSound, nullptr, kDeviceClassContext,
                                      IID_IDirectSound, reinterpret_cast<void**>(device));
    if (result == CO_E_NOTINITIALIZED) {
        // A thread the runtime did not start may not have COM yet; the
        // device lives as long as the process, so COM stays initialised.
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return result;
        result = CoCreateInstance(CLSID_DirectSound, nullptr, kDeviceClassContext, IID_IDirectSound,
                                  reinterpret_cast<void**>(device));
    }
    return result;
}

}  // namespace

// Builds the device in the order DirectSound demands: create, initialise, set the cooperative
// level, then make the primary buffer. Each failure releases what exists so far and returns null,
// which OpenSoundDevice reports as a failure.
std::unique_ptr<SoundDevice> CreateSystemSoundDevice() {
    IDirectSound* device = nullptr;
    if (FAILED(CreateDeviceObject(&device)) || device == nullptr)
        return nullptr;
    // An object made through CoCreateInstance must be initialised before other use; null picks the
    // default playback device. The priority level is what permits SetPrimaryFormat to change the
    // primary buffer's format.
    if (FAILED(device->Initialize(nullptr)) ||
        FAILED(device->SetCooperativeLevel(GetDesktopWindow(), DSSCL_PRIORITY))) {
        device->Release();
        return nullptr;
    }
    // Size and format stay zero and null, as DirectSound requires for a primary buffer; its format
    // is set later through SetPrimaryFormat.
    DSBUFFERDESC description{};
    description.dwSize = sizeof(description);
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    if (FAILED(device->CreateSoundBuffer(&description, &primary, nullptr)) || primary == nullptr) {
        device->Release();
        return nullptr;
    }
    return std::make_unique<DirectSoundDevice>(device, primary);
}

}  // namespace ZerovaGL::sound_output
