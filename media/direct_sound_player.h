// The PCM sound player on the sound device: a whole sound in one buffer
// (static mode), or a ring of two halves refilled by a feeder thread that
// asks the listener for more whenever the cursor has left a half
// (streaming mode).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "media/sound_device.h"
#include "media/sound_gain.h"
#include "media/sound_player_interface.h"
#include "media/sound_ring.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class ZGLDirectSoundPlayer : public ZGLSoundPlayerInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLDirectSoundPlayer();
    ~ZGLDirectSoundPlayer() override;
    ZGLDirectSoundPlayer(const ZGLDirectSoundPlayer&) = delete;
    ZGLDirectSoundPlayer& operator=(const ZGLDirectSoundPlayer&) = delete;

    // Opens the process-wide device (once, and again after a failure) and
    // sets the format it mixes to: 0, or 1 without a device.
    static NBXError SetPrimaryFormat(const ZGLSoundFormat* format);

    // The conversions between gains and the device's volume and pan.
    static sound_output::StereoGains GainsFromVolumePan(i32 volume, i32 pan) {
        return sound_output::GainsFromVolumePan(volume, pan);
    }
    static sound_output::VolumePan VolumePanFromGains(float left, float right) {
        return sound_output::VolumePanFromGains(left, right);
    }

    [[nodiscard]] NBXError Open(const ZGLSoundFormat* format) override;
    NBXError Close() override;
    [[nodiscard]] NBXError WriteStatic(const void* data, u32 bytes) override;
    [[nodiscard]] NBXError PrepareStream(u32 bytes) override;
    u32 Write(const void* data, u32 bytes) override;
    [[nodiscard]] NBXError Play(u64 flags) override;
    NBXError Stop() override;
    NBXError Pause() override;
    NBXError Restart() override;
    NBXError GetVolume(float* volumes, u32 count) override;
    NBXError SetVolume(const float* volumes, u32 count) override;
    bool IsPlaying() override;
    bool IsPaused() override;
    u64 GetPlayingPosition() override;
    NBXError SeekPosition(u64 byteOffset) override;
    ZGLSoundPlayerListener* SetListener(ZGLSoundPlayerListener* listener) override;

private:
    struct Place {
        bool known = false;
        sound_output::CursorPlace place;
    };

    static void FeederEntry(void* player);
    void RunFeeder();
    [[nodiscard]] bool StartFeeder();
    void StopFeeder();
    // Reads the cursor and moves the ring on; the mutex is held.
    Place UpdatePosition();
    // Creates the device buffer; false without a device or when refused.
    [[nodiscard]] bool CreateBuffer(u32 bytes);
    bool HasBuffer();
    // Asks the listener to fill half 0 before streaming starts.
    void PreFill();

    std::atomic<ZGLSoundPlayerListener*> listener{nullptr};
    std::unique_ptr<sound_output::SoundBuffer> buffer;
    ZGLSoundFormat format;
    u32 blockSize = 0;
    sound_output::SoundRing ring;
    // A whole sound: the guard frame and the data.
    std::vector<u8> staticImage;
    u32 pausedPosition = 0;
    // Read by callers on any thread without the mutex.
    std::atomic<bool> streaming{false};
    std::atomic<bool> playing{false};
    std::atomic<bool> loop{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> feederRunning{false};
    std::atomic<u32> feederThreadId{0};
    SSystem::SSignalEvent stopEvent;
    SSystem::SSignalEvent finishedEvent;
    SSystem::SMutex mutex;
};

}  // namespace ZerovaGL
