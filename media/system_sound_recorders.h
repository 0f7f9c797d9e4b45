// The system's sound recorders (Windows): waveIn, and Core Audio in
// exclusive mode with the conversion of its device samples on Read.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media/capture_conversion.h"
#include "media/sound_recorder_interface.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"

struct IMMDevice;
struct IAudioClient;
struct IAudioCaptureClient;

namespace ZerovaGL {

class ZGLWin32MMSoundRecorder : public ZGLSoundRecorderInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLWin32MMSoundRecorder();
    ~ZGLWin32MMSoundRecorder() override;

    u32 EnumerateDevices(char16_t* names, u32 capacity) override;
    [[nodiscard]] NBXError Open(u32 device, const ZGLSoundFormat* format) override;
    NBXError Close() override;
    [[nodiscard]] NBXError PrepareStream(u32 bytes) override;
    u32 Read(void* destination, u32 bytes) override;
    [[nodiscard]] NBXError Start() override;
    NBXError Stop() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsRecording() override { return recording.load(); }

    // Bytes of one half of the capture buffer (0 before PrepareStream).
    u32 GetHalfBytes() const { return static_cast<u32>(captureBuffer.size() / 2); }

    // The device's call-back (on the system's thread).
    void OnData(void* header);

private:
    struct Headers;

    std::vector<u8> captureBuffer;
    SSystem::SCriticalSection section;
    SSystem::SQueueBuffer queue;
    std::unique_ptr<Headers> headers;
    void* device = nullptr;
    ZGLSoundFormat format;
    std::atomic<bool> recording{false};
    // While stopping, buffers the device hands back are not queued again.
    std::atomic<bool> stopping{false};
};

class ZGLWinCoreAudioRecorder : public ZGLSoundRecorderInterface, public SSystem::SProcedure {
    NBX_DECLARE_CLASS()

public:
    ZGLWinCoreAudioRecorder() = default;
    ~ZGLWinCoreAudioRecorder() override;

    // True when the system has an active capture endpoint.
    static bool HasCaptureEndpoint();

    u32 EnumerateDevices(char16_t* names, u32 capacity) override;
    [[nodiscard]] NBXError Open(u32 device, const ZGLSoundFormat* format) override;
    NBXError Close() override;
    [[nodiscard]] NBXError PrepareStream(u32 bytes) override;
    u32 Read(void* destination, u32 bytes) override;
    [[nodiscard]] NBXError Start() override;
    NBXError Stop() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsRecording() override { return recording.load(); }

    // The capture procedure.
    [[nodiscard]] NBXError Run() override;

    // Queues device-format bytes as the capture thread does (tests feed
    // Read this way), and sets the formats Read converts between.
    void QueueDeviceBytes(const void* bytes, u32 count);
    void SetFormats(const sound_capture::DeviceFormat& device, const ZGLSoundFormat& requested);

private:
    IMMDevice* endpoint = nullptr;
    IAudioClient* client = nullptr;
    IAudioCaptureClient* capture = nullptr;
    bool opened = false;
    std::atomic<bool> recording{false};
    std::atomic<bool> stopRequested{false};
    sound_capture::DeviceFormat deviceFormat;
    ZGLSoundFormat requested;
    SSystem::SQueueBuffer queue;
    sound_capture::ConversionBuffers buffers;
    SSystem::SThread thread;
    SSystem::SCriticalSection section;
};

}  // namespace ZerovaGL
