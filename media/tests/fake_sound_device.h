// A sound device that plays nothing: its buffers keep the bytes copied into
// them and a play cursor that the test moves, so what a player would play at
// any cursor can be read back.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "media/sound_device.h"

namespace media_test {

class FakeSoundBuffer : public ZerovaGL::sound_output::SoundBuffer {
public:
    explicit FakeSoundBuffer(u32 size) : bytes(size, 0xEE) {}

    u32 Size() const override { return static_cast<u32>(bytes.size()); }
    bool Play(bool looping) override;
    bool Stop() override;
    bool GetCursor(u32* cursor) override;
    bool SetCursor(u32 cursor) override;
    bool IsLost() override { return lost.load(); }
    bool Restore() override;
    i32 GetVolume() override { return volume.load(); }
    i32 GetPan() override { return pan.load(); }
    bool SetVolumePan(i32 newVolume, i32 newPan) override;
    void CopyToBuffer(u32 offset, const u8* data, u32 count) override;

    // The bytes from `offset` on, `count` of them, wrapping at the end.
    std::vector<u8> Read(u32 offset, u32 count);
    u32 Cursor() const { return cursor.load(); }
    // Moves the cursor as the device would while playing.
    void MoveCursor(u32 newCursor) { cursor.store(newCursor); }

    std::atomic<bool> playing{false};
    std::atomic<bool> looping{false};
    // Makes the device lose the buffer: its bytes become 0xEE until the
    // player restores it and copies them again.
    void Lose();
    std::atomic<bool> failCursorReads{false};
    std::atomic<int> restores{0};

private:
    std::mutex mutex;
    std::vector<u8> bytes;
    std::atomic<u32> cursor{0};
    std::atomic<bool> lost{false};
    std::atomic<i32> volume{0};
    std::atomic<i32> pan{0};
};

class FakeSoundDevice : public ZerovaGL::sound_output::SoundDevice {
public:
    void SetPrimaryFormat(const ZerovaGL::ZGLSoundFormat& format) override { primary = format; }
    std::unique_ptr<ZerovaGL::sound_output::SoundBuffer> CreateBuffer(
        const ZerovaGL::ZGLSoundFormat& format, u32 bytes) override;

    // The last buffer made (owned by its player).
    FakeSoundBuffer* last = nullptr;
    ZerovaGL::ZGLSoundFormat primary;
    ZerovaGL::ZGLSoundFormat lastFormat;
    bool refuse = false;
};

// Installs a fake device for one scope and puts the previous one back.
class FakeSoundDeviceScope {
public:
    FakeSoundDeviceScope();
    ~FakeSoundDeviceScope();
    FakeSoundDeviceScope(const FakeSoundDeviceScope&) = delete;
    FakeSoundDeviceScope& operator=(const FakeSoundDeviceScope&) = delete;

    FakeSoundDevice device;

private:
    ZerovaGL::sound_output::SoundDevice* previous;
};

}  // namespace media_test
