/*
 * Wraps one audio implementation, created on demand or attached from outside, and lays volume
 * handling over it. Each player keeps its own channel volumes; ApplyVolume multiplies them by the
 * process-wide lines selected in its mask and sends the product down. Play puts a player on the
 * active list, and Stop, Close, AttachImplementation and destruction take it off. Line changes and
 * the shared fade thread reach players through that list, so a fade advances only while its player
 * is linked. List and fade state are guarded by the graphics lock, own volumes by volumeMutex,
 * taken second when both are needed.
 */
#include "media/audio_player.h"

#include <algorithm>
#include <array>
#include <new>

#include "base/platform/platform.h"
#include "media/audio_decoding_player.h"
#include "media/system_audio_player.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"
#include "runtime/time/time_clock.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLAudioPlayer, ZerovaGL::ZGLAudioPlayerInterface);

namespace ZerovaGL {

namespace {

// Line volumes: written under the graphics lock, read without it.
struct LineVolume {
    // 1.0 is the neutral factor, so a line that was never written leaves volumes unchanged.
    std::atomic<float> value{1.0f};
};
LineVolume lineVolumes[ZGLAudioPlayer::kLineCount];

// Under the graphics lock.
ZGLAudioPlayer* activeHead = nullptr;
bool fadeThreadRunning = false;

// Holds the process mutex for a scope. Scopes nest on one thread, for example SetLineVolume around
// ReapplyLineVolumes or the fade thread around FlushFadeVolume, so the mutex must stay re-entrant.
class GraphicsLock {
public:
    // The result of the wait is remembered so that the destructor unlocks only a mutex this object
    // really took.
    GraphicsLock() : held(SSystem::WaitProcessLock(SSystem::kInfiniteWait) == NBX_SUCCESS) {}
    ~GraphicsLock() {
        if (held)
            (void)SSystem::ProcessMutex.Unlock();
    }
    GraphicsLock(const GraphicsLock&) = delete;
    GraphicsLock& operator=(const GraphicsLock&) = delete;

private:
    bool held;
};

}  // namespace

ZGLAudioPlayer::ZGLAudioPlayer(ZGLAudioPlayerInterface* implementation, bool owns)
    : implementation(implementation), ownsImplementation(owns) {}

// Leaves the list first, so that neither the fade thread nor a line change can reach a player
// being destroyed. The lock is released before the implementation is deleted.
ZGLAudioPlayer::~ZGLAudioPlayer() {
    {
        GraphicsLock lock;
        Unlink();
        ClearFade();
    }
    if (ownsImplementation && implementation != nullptr)
        delete implementation;
}

void ZGLAudioPlayer::AttachImplementation(ZGLAudioPlayerInterface* replacement, bool owns) {
    {
        GraphicsLock lock;
        // Once unlinked, list walkers can no longer call into the implementation that is about to
        // be deleted.
        Unlink();
    }
    // Attaching the pointer already held deletes nothing; only the ownership flag changes.
    if (ownsImplementation && implementation != nullptr && implementation != replacement)
        delete implementation;
    implementation = replacement;
    ownsImplementation = owns;
}

NBXError ZGLAudioPlayer::Open(const char16_t* path, u64 flags, SSystem::SEnvironment* opener) {
    // An implementation that is already there is reused, whatever kind it is; the choice between
    // decoders and system player is made only when there is none.
    if (implementation != nullptr) {
        const NBXError result = implementation->Open(path, flags, opener);
        ApplyVolume();
        return result;
    }
    implementation = new (std::nothrow) ZGLAudioDecodingPlayer();
    if (implementation == nullptr)
        return NBX_FAILURE;
    ownsImplementation = true;
    NBXError result = implementation->Open(path, flags, opener);
    if (result != NBX_SUCCESS) {
        // Files the engine's decoders do not read go to the system's player,
        // which stays attached even when it cannot open the file either.
        delete implementation;
        // ownsImplementation is still true from above, so this one is deleted with the player too.
        // If none can be made, the decoding player's error is returned and a later Open starts
        // again from the decoders.
        implementation = media_platform::NewSystemAudioPlayer();
        if (implementation != nullptr)
            result = implementation->Open(path, flags, opener);
    }
    ApplyVolume();
    return result;
}

NBXError ZGLAudioPlayer::Create(SSystem::SFileInterface* stream, bool takeOwnership, u64 flags) {
    if (implementation == nullptr) {
        implementation = new (std::nothrow) ZGLAudioDecodingPlayer();
        if (implementation == nullptr) {
            // With takeOwnership the caller has given the stream away, so it must be freed here
            // when no implementation exists to receive it.
            if (takeOwnership)
                delete stream;
            return NBX_FAILURE;
        }
        ownsImplementation = true;
    }
    const NBXError result = implementation->Create(stream, takeOwnership, flags);
    ApplyVolume();
    return result;
}

// Mask and own volumes are copied, but a running fade and the place in the active list are not.
// The clone's implementation gets the combined volume when the clone next applies it, at the
// latest in Play.
ZGLAudioPlayerInterface* ZGLAudioPlayer::ClonePlayer() {
    if (implementation == nullptr)
        return new ZGLAudioPlayer();
    ZGLAudioPlayerInterface* clone = implementation->ClonePlayer();
    auto* player = new ZGLAudioPlayer(clone, true);
    if (player == nullptr) {
        delete clone;
        return nullptr;
    }
    player->SetLineMask(GetLineMask());
    std::lock_guard<std::mutex> guard(volumeMutex);
    try {
        // Running out of memory here still yields a usable clone, whose volumes then read 1.0.
        player->ownVolumes = ownVolumes;
    } catch (const std::bad_alloc&) {
    }
    return player;
}

// Unlinking keeps the fade fields, so an unfinished fade rests and goes on when Play links the
// player again.
NBXError ZGLAudioPlayer::Close() {
    {
        GraphicsLock lock;
        Unlink();
    }
    return implementation != nullptr ? implementation->Close() : NBX_FAILURE;
}

NBXError ZGLAudioPlayer::Play(u64 flags) {
    if (implementation == nullptr)
        return NBX_FAILURE;
    // Volumes go down before playback starts, so that the first samples already have the right
    // level.
    ApplyVolume();
    {
        GraphicsLock lock;
        Link();
    }
    return implementation->Play(flags);
}

NBXError ZGLAudioPlayer::Stop() {
    {
        GraphicsLock lock;
        Unlink();
    }
    return implementation != nullptr ? implementation->Stop() : NBX_FAILURE;
}

NBXError ZGLAudioPlayer::SetLoop(bool loop, i64 start, i64 end) {
    return implementation != nullptr ? implementation->SetLoop(loop, start, end) : NBX_FAILURE;
}

NBXError ZGLAudioPlayer::Pause() {
    return implementation != nullptr ? implementation->Pause() : NBX_FAILURE;
}

NBXError ZGLAudioPlayer::Restart() {
    return implementation != nullptr ? implementation->Restart() : NBX_FAILURE;
}

NBXError ZGLAudioPlayer::GetVolume(float* volumes, u32 count) {
    if (volumes == nullptr)
        return NBX_SUCCESS;
    std::lock_guard<std::mutex> guard(volumeMutex);
    for (u32 i = 0; i < count; ++i)
        volumes[i] = i < ownVolumes.size() ? ownVolumes[i] : 1.0f;
    return NBX_SUCCESS;
}

NBXError ZGLAudioPlayer::SetVolume(const float* volumes, u32 count) {
    if (volumes == nullptr)
        count = 0;
    {
        // The mutex is not recursive and ApplyVolume locks it again, so this scope must end before
        // that call.
        std::lock_guard<std::mutex> guard(volumeMutex);
        try {
            if (ownVolumes.size() < count)
                ownVolumes.resize(count, 1.0f);
        } catch (const std::bad_alloc&) {
            return NBX_FAILURE;
        }
        std::copy(volumes, volumes + count, ownVolumes.begin());
    }
    ApplyVolume();
    return NBX_SUCCESS;
}

bool ZGLAudioPlayer::IsPlaying() {
    return implementation != nullptr && implementation->IsPlaying();
}

bool ZGLAudioPlayer::IsPaused() {
    return implementation != nullptr && implementation->IsPaused();
}

u32 ZGLAudioPlayer::GetSampleFrequency() {
    return implementation != nullptr ? implementation->GetSampleFrequency() : 0;
}

u64 ZGLAudioPlayer::GetTotalLength() {
    return implementation != nullptr ? implementation->GetTotalLength() : 0;
}

u64 ZGLAudioPlayer::GetPosition() {
    return implementation != nullptr ? implementation->GetPosition() : 0;
}

void ZGLAudioPlayer::SeekPosition(u64 position) {
    if (implementation != nullptr)
        implementation->SeekPosition(position);
}

void ZGLAudioPlayer::ApplyVolume() {
    if (implementation == nullptr)
        return;
    std::array<float, kMaximumChannels> v;
    v.fill(1.0f);
    u32 count = 0;
    {
        std::lock_guard<std::mutex> guard(volumeMutex);
        count = static_cast<u32>(std::min<std::size_t>(ownVolumes.size(), kMaximumChannels));
        std::copy(ownVolumes.begin(), ownVolumes.begin() + count, v.begin());
    }
    // Even a player with no own volumes must send something, or the line volumes would never reach
    // its implementation.
    count = std::max<u32>(count, 2);
    const u32 mask = GetLineMask();
    for (u32 k = 0; k < kLineCount; ++k) {
        if ((mask >> k & 1u) == 0)
            continue;
        const float line = lineVolumes[k].value.load(std::memory_order_relaxed);
        for (u32 i = 0; i < count; ++i)
            v[i] *= line;
    }
    (void)implementation->SetVolume(v.data(), count);
}

// The head has no previous player, so it is recognised by activeHead; every other linked player
// has a previous one.
bool ZGLAudioPlayer::IsLinked() const {
    return activeHead == this || previous != nullptr;
}

void ZGLAudioPlayer::Link() {
    if (IsLinked())
        return;
    next = activeHead;
    if (activeHead != nullptr)
        activeHead->previous = this;
    activeHead = this;
    // A fade begun or left unfinished while the player was off the list has no thread stepping it,
    // so linking makes sure one runs.
    if (fadeDuration != 0)
        StartFadeThread();
}

void ZGLAudioPlayer::Unlink() {
    if (!IsLinked())
        return;
    if (previous != nullptr)
        previous->next = next;
    else
        activeHead = next;
    if (next != nullptr)
        next->previous = previous;
    // Both links must be cleared, since IsLinked reads previous and a stale pointer would make the
    // player look linked.
    previous = nullptr;
    next = nullptr;
}

// Swapping with empty vectors releases their memory, which clear() would not. A duration of 0 is
// what marks "no fade" everywhere else.
void ZGLAudioPlayer::ClearFade() {
    std::vector<float>().swap(fadeStart);
    std::vector<float>().swap(fadeTarget);
    fadeDuration = 0;
    fadeElapsed = 0;
}

void ZGLAudioPlayer::BeginFadeVolume(const float* target, u32 count, u32 milliseconds) {
    // A fade already running stops at the level it has reached, and the new one starts from there
    // because each step writes the own volumes.
    CancelFadeVolume();
    if (target == nullptr)
        count = 0;
    if (milliseconds == 0) {
        (void)SetVolume(target, count);
        return;
    }
    GraphicsLock lock;
    try {
        {
            std::lock_guard<std::mutex> guard(volumeMutex);
            fadeStart = ownVolumes;
        }
        fadeTarget.assign(target, target + count);
        // Channels without an own volume start at 1.0, the value GetVolume reports for them.
        if (fadeStart.size() < fadeTarget.size())
            fadeStart.resize(fadeTarget.size(), 1.0f);
    } catch (const std::bad_alloc&) {
        ClearFade();
        return;
    }
    fadeDuration = milliseconds;
    fadeElapsed = 0;
    // If no linked player is fading, the thread ends at its first tick; Link then starts it again
    // when this player is played.
    StartFadeThread();
}

void ZGLAudioPlayer::CancelFadeVolume() {
    GraphicsLock lock;
    if (fadeDuration != 0)
        ClearFade();
}

void ZGLAudioPlayer::FlushFadeVolume() {
    GraphicsLock lock;
    if (fadeDuration == 0)
        return;
    // The target must be applied before ClearFade, which frees the array passed here.
    if (!fadeTarget.empty())
        (void)SetVolume(fadeTarget.data(), static_cast<u32>(fadeTarget.size()));
    ClearFade();
}

bool ZGLAudioPlayer::IsFading() {
    GraphicsLock lock;
    return fadeDuration != 0;
}

// Returns true while the fade needs further ticks. Example: from 1.0 to 0.0 over 300 ms, with 90
// ms elapsed, t is 0.3 and the volume 0.7.
bool ZGLAudioPlayer::StepFade(u32 deltaMilliseconds) {
    if (fadeDuration == 0 || fadeStart.empty() || fadeStart.size() != fadeTarget.size())
        return false;
    // The sum is made in 64 bits and capped at the largest u32, so a huge delta ends the fade
    // instead of wrapping back to its beginning.
    fadeElapsed = static_cast<u32>(std::min<u64>(u64{fadeElapsed} + deltaMilliseconds, ~u32{0}));
    if (fadeElapsed < fadeDuration) {
        const float t = static_cast<float>(static_cast<double>(fadeElapsed) / fadeDuration);
        std::vector<float> volumes(fadeStart.size());
        for (std::size_t i = 0; i < volumes.size(); ++i)
            volumes[i] = fadeStart[i] + (fadeTarget[i] - fadeStart[i]) * t;
        (void)SetVolume(volumes.data(), static_cast<u32>(volumes.size()));
        return true;
    }
    // The last step sets the target itself, so no rounding from the interpolation remains.
    FlushFadeVolume();
    return false;
}

void ZGLAudioPlayer::SetLineVolume(u32 line, float value) {
    if (line >= kLineCount)
        return;
    GraphicsLock lock;
    lineVolumes[line].value.store(value, std::memory_order_relaxed);
    ReapplyLineVolumes();
}

float ZGLAudioPlayer::GetLineVolume(u32 line) {
    return line < kLineCount ? lineVolumes[line].value.load(std::memory_order_relaxed) : 1.0f;
}

// Players that reached their end by themselves are not unlinked at that moment; they are dropped
// here, at the next line change.
void ZGLAudioPlayer::ReapplyLineVolumes() {
    GraphicsLock lock;
    for (ZGLAudioPlayer* player = activeHead; player != nullptr;) {
        // Read before Unlink, which sets next to null and would end the walk early.
        ZGLAudioPlayer* following = player->next;
        if (player->IsPlaying())
            player->ApplyVolume();
        else
            player->Unlink();
        player = following;
    }
}

bool ZGLAudioPlayer::IsFadeThreadRunning() {
    GraphicsLock lock;
    return fadeThreadRunning;
}

// Call with the graphics lock held, which makes testing and setting the flag one step and keeps it
// to one thread. The flag is taken back when no thread was obtained, so a later fade or Link can
// try again.
void ZGLAudioPlayer::StartFadeThread() {
    if (fadeThreadRunning)
        return;
    fadeThreadRunning = true;
    if (SSystem::SThread::RunOnStockThread(&ZGLAudioPlayer::FadeThreadMain, nullptr) == nullptr)
        fadeThreadRunning = false;
}

void ZGLAudioPlayer::FadeThreadMain(void*) {
    SSystem::SStopwatch stopwatch;
    i64 previousReading = stopwatch.GetElapsedMilliseconds();
    for (;;) {
        nbx::platform::SleepMilliseconds(kFadeTickMilliseconds);
        const i64 reading = stopwatch.GetElapsedMilliseconds();
        // Fades advance by measured time, not by the nominal tick: readings of 0, 31 and 64 ms
        // give deltas of 31 and 33. Time spent waiting for the lock falls into the next delta.
        const u32 delta = static_cast<u32>(std::clamp<i64>(reading - previousReading, 0, ~u32{0}));
        GraphicsLock lock;
        bool stepped = false;
        for (ZGLAudioPlayer* player = activeHead; player != nullptr;) {
            ZGLAudioPlayer* following = player->next;
            // StepFade must stand first: with the operands swapped, the short circuit would skip
            // every player after the first one that stepped.
            stepped = player->StepFade(delta) || stepped;
            player = following;
        }
        if (!stepped) {
            // Cleared under the same lock as the walk that found no work, so a fade begun
            // afterwards sees false and starts a new thread.
            fadeThreadRunning = false;
            return;
        }
        previousReading = reading;
    }
}

}  // namespace ZerovaGL
