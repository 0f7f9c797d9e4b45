/*
 * Plays PCM through a device buffer, either as one whole image or as a two-half ring that a
 * listener keeps filled. Open sets the format, WriteStatic or PrepareStream creates the buffer,
 * and Play starts it. When streaming, Play first asks the listener to fill half 0; then a feeder
 * thread wakes periodically, moves the ring on by the cursor and calls the listener, which answers
 * through Write. The mutex guards the buffer, ring and positions. Where both locks are needed, the
 * graphics lock is taken before the mutex, and the feeder is stopped with the mutex free.
 */
#include "media/direct_sound_player.h"

#include "base/platform/platform.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLDirectSoundPlayer, ZerovaGL::ZGLSoundPlayerInterface);

namespace ZerovaGL {

namespace {

using SSystem::kInfiniteWait;

// The player's mutex for one scope; `held` tells whether it was taken.
class MutexHold {
public:
    MutexHold(SSystem::SMutex& mutex, u64 milliseconds)
        : mutex(mutex), held(mutex.Wait(milliseconds) == NBX_SUCCESS) {}
    ~MutexHold() { Release(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

    bool Held() const { return held; }
    // Clearing `held` makes a second call, or the destructor after an early release, do nothing.
    void Release() {
        if (held)
            (void)mutex.Unlock();
        held = false;
    }

private:
    SSystem::SMutex& mutex;
    bool held;
};

// Every level of the graphics lock the calling thread holds is released for
// a wait on another thread (whose work may want the lock) and taken back.
class GraphicsLockReleased {
public:
    GraphicsLockReleased() : depth(SSystem::ReleaseProcessLockAll()) {}
    ~GraphicsLockReleased() { (void)SSystem::RestoreProcessLock(depth); }
    GraphicsLockReleased(const GraphicsLockReleased&) = delete;
    GraphicsLockReleased& operator=(const GraphicsLockReleased&) = delete;

private:
    u32 depth;
};

}  // namespace

ZGLDirectSoundPlayer::ZGLDirectSoundPlayer() {
    (void)mutex.Create();
    (void)stopEvent.Create(true, false);
    (void)finishedEvent.Create(true, false);
}

// The feeder works through a plain pointer to this player, so Close has to end it before the
// members go.
ZGLDirectSoundPlayer::~ZGLDirectSoundPlayer() {
    Close();
}

NBXError ZGLDirectSoundPlayer::SetPrimaryFormat(const ZGLSoundFormat* format) {
    if (format == nullptr)
        return NBX_FAILURE;
    return sound_output::OpenSoundDevice(*format);
}

NBXError ZGLDirectSoundPlayer::Open(const ZGLSoundFormat* newFormat) {
    Close();
    if (newFormat == nullptr)
        return NBX_FAILURE;
    format = *newFormat;
    format.format = 1;  // always linear PCM
    blockSize = zglSoundBlockSize(format);
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::Close() {
    // This comes before the mutex is taken: the listener may be inside a call that waits for the
    // mutex, and waiting here for the feeder while holding it would block both threads.
    StopFeeder();
    MutexHold hold(mutex, kInfiniteWait);
    buffer.reset();
    ring.Free();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<u8>().swap(staticImage);
    streaming = false;
    playing = false;
    paused = false;
    return NBX_SUCCESS;
}

bool ZGLDirectSoundPlayer::CreateBuffer(u32 bytes) {
    sound_output::SoundDevice* device = sound_output::CurrentSoundDevice();
    if (device == nullptr)
        return false;
    // The format comes from Open, so Open must precede WriteStatic and PrepareStream. Their own
    // call to Close keeps the format and block size.
    buffer = device->CreateBuffer(format, bytes);
    return buffer != nullptr;
}

NBXError ZGLDirectSoundPlayer::WriteStatic(const void* data, u32 bytes) {
    Close();
    MutexHold hold(mutex, kInfiniteWait);
    if (!sound_output::BuildStaticImage(data, bytes, blockSize, &staticImage) ||
        !CreateBuffer(static_cast<u32>(staticImage.size()))) {
        std::vector<u8>().swap(staticImage);
        return NBX_FAILURE;
    }
    (void)buffer->SetCursor(blockSize);
    buffer->CopyToBuffer(0, staticImage.data(), static_cast<u32>(staticImage.size()));
    streaming = false;
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::PrepareStream(u32 bytes) {
    Close();
    MutexHold hold(mutex, kInfiniteWait);
    const u32 halfSize = sound_output::RingHalfSize(bytes);
    if (!ring.Prepare(halfSize))
        return NBX_FAILURE;
    // The device buffer holds both halves of the ring; if it is refused, the ring is freed too, so
    // that no half-prepared stream remains.
    if (!CreateBuffer(halfSize * 2)) {
        ring.Free();
        return NBX_FAILURE;
    }
    streaming = true;
    return NBX_SUCCESS;
}

// When streaming, this is more than a query: ring.Update gets the cursor and the buffer, so
// whoever asks for the position also moves the ring on. An unknown place means there was no buffer
// or no readable cursor.
ZGLDirectSoundPlayer::Place ZGLDirectSoundPlayer::UpdatePosition() {
    u32 cursor = 0;
    if (buffer == nullptr || !buffer->GetCursor(&cursor))
        return {};
    if (!streaming)
        return {true, {0, cursor}};
    return {true, ring.Update(cursor, buffer.get())};
}

u32 ZGLDirectSoundPlayer::Write(const void* data, u32 bytes) {
    // The wait is bounded, so a busy player makes this return 0. A listener must be ready to have
    // its bytes refused and offer them again.
    MutexHold hold(mutex, 100);
    if (!hold.Held() || !streaming || buffer == nullptr)
        return 0;
    Place place;
    // Before playback starts, as during PreFill, the cursor says nothing about the ring, so the
    // ring is given no place.
    if (playing)
        place = UpdatePosition();
    return ring.Write(data, bytes, place.known ? &place.place : nullptr, format.frequency,
                      blockSize, buffer.get());
}

void ZGLDirectSoundPlayer::PreFill() {
    // The listener runs under exactly one level of the graphics lock,
    // whatever depth the caller held.
    GraphicsLockReleased released;
    // A listener that gives a few bytes a call would otherwise be asked
    // for as long as it lags behind the device: the feeder goes on after.
    constexpr u32 kMostPreFillCalls = 4096;
    for (u32 calls = 0; calls < kMostPreFillCalls; ++calls) {
        u32 before = 0;
        {
            // This scope ends before the graphics lock is waited for, which keeps the order that
            // Play uses. With a half of 16384 bytes and a listener that writes 4096 a call, the
            // test ends the loop after four calls.
            MutexHold hold(mutex, kInfiniteWait);
            before = ring.Filled(0);
            if (before >= ring.HalfSize())
                return;
        }
        ZGLSoundPlayerListener* current = listener.load();
        if (current == nullptr)
            return;
        if (SSystem::WaitProcessLock(kInfiniteWait) != NBX_SUCCESS)
            return;
        // The mutex is free during the call, so the listener can use Write and the other methods.
        current->OnStream(this);
        (void)SSystem::ProcessMutex.Unlock();
        MutexHold hold(mutex, kInfiniteWait);
        // Fewer bytes than before mean the device has moved on and cleared
        // the half: the feeder takes over from here. Looping on would spin
        // for as long as a slow listener lags behind the device.
        if (ring.Filled(0) <= before || buffer == nullptr)
            return;
    }
}

bool ZGLDirectSoundPlayer::HasBuffer() {
    MutexHold hold(mutex, kInfiniteWait);
    return buffer != nullptr;
}

NBXError ZGLDirectSoundPlayer::Play(u64 flags) {
    if (!HasBuffer())
        return NBX_FAILURE;
    if (!streaming) {
        // Another thread may have closed the player since HasBuffer let go of the mutex, so the
        // buffer is tested again.
        MutexHold hold(mutex, kInfiniteWait);
        if (buffer == nullptr)
            return NBX_FAILURE;
        if (playing)
            buffer->Stop();
        playing = false;
        loop = false;
        paused = false;
        // A restored buffer has lost its contents, so the sound is copied in again from
        // staticImage, which is kept for this purpose.
        if (buffer->IsLost() && buffer->Restore())
            buffer->CopyToBuffer(0, staticImage.data(), static_cast<u32>(staticImage.size()));
        loop = (flags & 1) != 0;
        if (!buffer->SetCursor(blockSize) || !buffer->Play(loop))
            return NBX_FAILURE;
        playing = true;
        ring.SetBasePosition(0);
        return NBX_SUCCESS;
    }

    // A paused stream still counts as playing, so it is continued with Restart and not with Play.
    if (playing)
        return NBX_FAILURE;
    // A stop made from inside the listener returns without waiting for the feeder. That feeder is
    // waited for here, before the ring is reset.
    StopFeeder();
    if (SSystem::WaitProcessLock(kInfiniteWait) != NBX_SUCCESS)
        return NBX_FAILURE;
    {
        MutexHold hold(mutex, kInfiniteWait);
        ring.Reset();
    }
    PreFill();
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr || !streaming) {
        // The listener closed the player while filling it.
        hold.Release();
        (void)SSystem::ProcessMutex.Unlock();
        return NBX_FAILURE;
    }
    playing = false;
    loop = false;
    paused = false;
    if (buffer->IsLost())
        buffer->Restore();
    // The whole ring is copied before the start, which covers the bytes from PreFill as well as a
    // buffer that was just restored.
    ring.CopyAll(buffer.get());
    bool started = buffer->SetCursor(0);
    ring.SetPlayHalf(0);
    // The device always loops a stream, since the cursor has to wrap from the second half back to
    // the first. The `loop` flag concerns static sounds only.
    started = started && buffer->Play(true);
    if (started) {
        playing = true;
        ring.SetBasePosition(0);
        // StartFeeder may wait for an earlier feeder, so the mutex is given up first. The release
        // further down then does nothing.
        hold.Release();
        if (listener.load() != nullptr)
            (void)StartFeeder();
    }
    hold.Release();
    (void)SSystem::ProcessMutex.Unlock();
    return started ? NBX_SUCCESS : NBX_FAILURE;
}

NBXError ZGLDirectSoundPlayer::Stop() {
    if (!HasBuffer())
        return NBX_FAILURE;
    StopFeeder();
    MutexHold hold(mutex, kInfiniteWait);
    if (!playing || buffer == nullptr)
        return NBX_FAILURE;
    buffer->Stop();
    ring.SetWriteHalf(0);
    ring.SetPlayHalf(-1);
    playing = false;
    paused = false;
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::Pause() {
    if (!HasBuffer() || !playing || paused)
        return NBX_FAILURE;
    StopFeeder();
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr)
        return NBX_FAILURE;
    if (streaming) {
        const Place place = UpdatePosition();
        // The position is kept as an offset into the whole device buffer, ready for SetCursor in
        // Restart: half 1 at offset 100 with halves of 8192 bytes gives 8292.
        pausedPosition = place.known ? place.place.half * ring.HalfSize() + place.place.offset : 0;
    } else {
        u32 cursor = 0;
        if (buffer->GetCursor(&cursor))
            pausedPosition = sound_output::StaticPausedPosition(cursor, buffer->Size(), blockSize);
    }
    buffer->Stop();
    paused = true;
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::Restart() {
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr || !playing || !paused)
        return NBX_FAILURE;
    // Lost contents come back from the ring or from the static image, before the cursor is set and
    // playback resumes.
    if (buffer->IsLost() && buffer->Restore()) {
        if (streaming)
            ring.CopyAll(buffer.get());
        else
            buffer->CopyToBuffer(0, staticImage.data(), static_cast<u32>(staticImage.size()));
    }
    if (!buffer->SetCursor(pausedPosition) || !buffer->Play(streaming || loop))
        return NBX_FAILURE;
    paused = false;
    // As in Play, the mutex is released first because StartFeeder may have to wait for an old
    // feeder.
    hold.Release();
    if (streaming && listener.load() != nullptr)
        (void)StartFeeder();
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::GetVolume(float* volumes, u32 count) {
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr)
        return NBX_FAILURE;
    const i32 volume = buffer->GetVolume();
    const i32 pan = buffer->GetPan();
    sound_output::StoreStereoGains(GainsFromVolumePan(volume, pan), volumes, count);
    return NBX_SUCCESS;
}

NBXError ZGLDirectSoundPlayer::SetVolume(const float* volumes, u32 count) {
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr)
        return NBX_FAILURE;
    // Gains per channel are reduced to a stereo pair and then to the one volume and pan that the
    // device takes. GetVolume goes the other way, so it reports what the device holds and not the
    // values passed in.
    const sound_output::StereoGains gains = sound_output::StereoGainsFromVolumes(volumes, count);
    const sound_output::VolumePan target = VolumePanFromGains(gains.left, gains.right);
    return buffer->SetVolumePan(target.volume, target.pan) ? NBX_SUCCESS : NBX_FAILURE;
}

bool ZGLDirectSoundPlayer::IsPlaying() {
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr || !playing)
        return false;
    // A stream counts as playing until Stop or Close, even when the listener has no more to give.
    if (streaming || paused)
        return true;
    u32 cursor = 0;
    // The `playing` flag stays set when a static sound runs out, so the cursor decides. Playback
    // starts at blockSize, past the guard frame, and a cursor of 0 counts as ended.
    return buffer->GetCursor(&cursor) && cursor != 0 && cursor < buffer->Size();
}

bool ZGLDirectSoundPlayer::IsPaused() {
    MutexHold hold(mutex, kInfiniteWait);
    return paused;
}

u64 ZGLDirectSoundPlayer::GetPlayingPosition() {
    MutexHold hold(mutex, kInfiniteWait);
    if (buffer == nullptr || blockSize == 0)
        return 0;
    if (paused)
        return sound_output::PlayedFrames(u64{pausedPosition} + ring.BasePosition(), blockSize);
    const Place place = UpdatePosition();
    if (!place.known)
        return 0;
    const u64 bytes =
        u64{place.place.half} * ring.HalfSize() + ring.BasePosition() + place.place.offset;
    return sound_output::PlayedFrames(bytes, blockSize);
}

NBXError ZGLDirectSoundPlayer::SeekPosition(u64 byteOffset) {
    MutexHold hold(mutex, kInfiniteWait);
    if (streaming || buffer == nullptr)
        return NBX_FAILURE;
    // The offset counts from the start of the sound, and the guard frame is added: with blocks of
    // 4 bytes, 400 becomes 404.
    const u32 cursor = static_cast<u32>(byteOffset) + blockSize;
    return buffer->SetCursor(cursor) ? NBX_SUCCESS : NBX_FAILURE;
}

ZGLSoundPlayerListener* ZGLDirectSoundPlayer::SetListener(ZGLSoundPlayerListener* newListener) {
    MutexHold hold(mutex, kInfiniteWait);
    return listener.exchange(newListener);
}

bool ZGLDirectSoundPlayer::StartFeeder() {
    if (feederRunning.load()) {
        // Stopped from inside the listener and started again there: the
        // feeder that runs the listener carries on.
        if (nbx::platform::CurrentThreadId() == feederThreadId.load()) {
            (void)stopEvent.Reset();
            return true;
        }
        StopFeeder();
    }
    (void)stopEvent.Reset();
    (void)finishedEvent.Reset();
    // The id is cleared and the flag set before the launch. Done afterwards, the clearing could
    // wipe out the id that the new thread stores, and StopFeeder would no longer recognise a call
    // from the listener.
    feederThreadId.store(0);
    feederRunning.store(true);
    if (SSystem::SThread::RunOnStockThread(&ZGLDirectSoundPlayer::FeederEntry, this) == nullptr) {
        feederRunning.store(false);
        return false;
    }
    return true;
}

void ZGLDirectSoundPlayer::StopFeeder() {
    // After a stop from the feeder's own thread this flag stays true, which is how the next caller
    // knows there is still a thread to wait for.
    if (!feederRunning.load())
        return;
    (void)stopEvent.Set();
    // A listener that stops its own player: the feeder ends once the
    // listener returns, and the next stop from another thread waits for it.
    if (nbx::platform::CurrentThreadId() == feederThreadId.load())
        return;
    {
        // The listener may be waiting for the graphics lock this thread holds.
        GraphicsLockReleased released;
        (void)finishedEvent.Wait(kInfiniteWait);
    }
    feederRunning.store(false);
}

void ZGLDirectSoundPlayer::FeederEntry(void* player) {
    static_cast<ZGLDirectSoundPlayer*>(player)->RunFeeder();
}

void ZGLDirectSoundPlayer::RunFeeder() {
    feederThreadId.store(nbx::platform::CurrentThreadId());
    u32 period = 0;
    {
        MutexHold hold(mutex, kInfiniteWait);
        period =
            sound_output::FeederPeriodMilliseconds(ring.HalfSize(), blockSize, format.frequency);
    }
    // The stop event doubles as the timer: a timeout means one period has passed, and any other
    // result ends the loop.
    while (stopEvent.Wait(period) == NBX_TIMEOUT) {
        // The short wait keeps the feeder from hanging on a busy player; it skips the turn and
        // looks at the stop event again.
        MutexHold hold(mutex, 10);
        if (!hold.Held() || buffer == nullptr)
            continue;
        if (buffer->IsLost() && buffer->Restore())
            ring.CopyAll(buffer.get());
        const Place place = UpdatePosition();
        ZGLSoundPlayerListener* current = listener.load();
        // The mutex is released before the listener runs. Otherwise a listener waiting for the
        // graphics lock could block against a thread in Play that holds that lock and wants the
        // mutex.
        hold.Release();
        if (place.known && current != nullptr)
            current->OnStream(this);
    }
    // The player may be gone once this is set.
    (void)finishedEvent.Set();
}

}  // namespace ZerovaGL
