/*
 * Leaves it to the test to decide when the cursor moves and what fails. FakeSoundDeviceScope swaps
 * the device in, a player gets its buffers from CreateBuffer, and the test then loses a buffer or
 * reads its bytes back. Copies in and out of the bytes take the mutex, while the buffer's other
 * changing state is atomic.
 */
#include "media/tests/fake_sound_device.h"

#include <algorithm>

namespace media_test {

bool FakeSoundBuffer::Play(bool loop) {
    if (lost.load())
        return false;
    looping.store(loop);
    playing.store(true);
    return true;
}

bool FakeSoundBuffer::Stop() {
    playing.store(false);
    return true;
}

bool FakeSoundBuffer::GetCursor(u32* out) {
    if (failCursorReads.load())
        return false;
    *out = cursor.load();
    return true;
}

bool FakeSoundBuffer::SetCursor(u32 newCursor) {
    if (newCursor >= bytes.size())
        return false;
    cursor.store(newCursor);
    return true;
}

bool FakeSoundBuffer::Restore() {
    lost.store(false);
    restores.fetch_add(1);
    return true;
}

bool FakeSoundBuffer::SetVolumePan(i32 newVolume, i32 newPan) {
    volume.store(newVolume);
    pan.store(newPan);
    return true;
}

void FakeSoundBuffer::CopyToBuffer(u32 offset, const u8* data, u32 count) {
    std::lock_guard<std::mutex> lock(mutex);
    // Testing offset first keeps the subtraction from wrapping. With 100 bytes, offset 90 and
    // count 20, the 20 exceeds the 10 left and the whole copy is dropped, not cut.
    if (lost.load() || offset > bytes.size() || count > bytes.size() - offset)
        return;
    std::copy(data, data + count, bytes.begin() + offset);
}

std::vector<u8> FakeSoundBuffer::Read(u32 offset, u32 count) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<u8> out;
    for (u32 i = 0; i < count && !bytes.empty(); ++i)
        out.push_back(bytes[(offset + i) % bytes.size()]);
    return out;
}

// The fill and the flag change under one lock, so CopyToBuffer cannot slip fresh bytes in between
// them.
void FakeSoundBuffer::Lose() {
    std::lock_guard<std::mutex> lock(mutex);
    std::fill(bytes.begin(), bytes.end(), u8{0xEE});
    lost.store(true);
}

std::unique_ptr<ZerovaGL::sound_output::SoundBuffer> FakeSoundDevice::CreateBuffer(
    const ZerovaGL::ZGLSoundFormat& format, u32 bytes) {
    if (refuse || bytes == 0)
        return nullptr;
    auto buffer = std::make_unique<FakeSoundBuffer>(bytes);
    last = buffer.get();
    lastFormat = format;
    return buffer;
}

FakeSoundDeviceScope::FakeSoundDeviceScope()
    : previous(ZerovaGL::sound_output::ReplaceSoundDevice(&device)) {}

FakeSoundDeviceScope::~FakeSoundDeviceScope() {
    // This body runs before the device member is destroyed, so the fake is replaced while it still
    // exists.
    ZerovaGL::sound_output::ReplaceSoundDevice(previous);
}

}  // namespace media_test
