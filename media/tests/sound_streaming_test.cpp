// The feeder of a streaming player: it refills the ring as the cursor
// moves, listeners may stop their player from inside OnStream, and stopping
// never deadlocks with a listener that waits for the graphics lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "media/direct_sound_player.h"
#include "media/tests/fake_sound_device.h"
#include "runtime/thread/process_locks.h"

namespace {

using media_test::FakeSoundBuffer;
using media_test::FakeSoundDeviceScope;
using ZerovaGL::ZGLDirectSoundPlayer;
using ZerovaGL::ZGLSoundFormat;
using ZerovaGL::ZGLSoundPlayerInterface;

// 1 kHz, 16-bit mono: a write lead of 2 bytes, moved on to 4.
constexpr ZGLSoundFormat kSlowFormat{1, 1000, 1, 16};

template <class Condition>
bool WaitFor(Condition condition, int milliseconds = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Writes 16-bit frame numbers 1, 2, 3... in chunks of 13 bytes, offering
// again what the player did not take.
class RampListener : public ZerovaGL::ZGLSoundPlayerListener {
public:
    void OnStream(ZGLSoundPlayerInterface* player) override {
        for (;;) {
            while (pending.size() < 13) {
                ++next;
                pending.push_back(static_cast<u8>(next & 0xFF));
                pending.push_back(static_cast<u8>(next >> 8));
            }
            const u32 taken = player->Write(pending.data(), 13);
            pending.erase(pending.begin(), pending.begin() + taken);
            if (taken < 13)
                break;
        }
        calls.fetch_add(1);
    }

    std::atomic<int> calls{0};

private:
    std::vector<u8> pending;
    u16 next = 0;
};

TEST(SoundStreaming, FeederKeepsTheRampUnbrokenAsTheCursorMoves) {
    FakeSoundDeviceScope scope;
    ZGLDirectSoundPlayer player;
    RampListener listener;
    ASSERT_EQ(player.Open(&kSlowFormat), NBX_SUCCESS);
    ASSERT_EQ(player.PrepareStream(128), NBX_SUCCESS);
    FakeSoundBuffer* buffer = scope.device.last;
    player.SetListener(&listener);
    ASSERT_EQ(player.Play(0), NBX_SUCCESS);
    // Pre-fill filled both halves.
    EXPECT_EQ(buffer->Read(0, 4), (std::vector<u8>{1, 0, 2, 0}));

    // "Play" 24 bytes at a time for six passes of the ring, each step
    // waiting until the feeder has asked the listener twice since.
    std::vector<u8> played;
    u32 cursor = 0;
    for (int step = 0; step < 32; ++step) {
        const std::vector<u8> chunk = buffer->Read(cursor, 24);
        played.insert(played.end(), chunk.begin(), chunk.end());
        cursor = (cursor + 24) % 128;
        buffer->MoveCursor(cursor);
        const int calls = listener.calls.load();
        ASSERT_TRUE(WaitFor([&] { return listener.calls.load() >= calls + 2; }));
    }
    // 32 x 24 bytes = 6 passes of a 128-byte ring: 768 bytes, 384 frames.
    EXPECT_EQ(player.GetPlayingPosition(), 384u);
    ASSERT_EQ(player.Stop(), NBX_SUCCESS);
    player.SetListener(nullptr);
    for (std::size_t i = 0; i + 1 < played.size(); i += 2) {
        const u32 value = played[i] | (played[i + 1] << 8);
        ASSERT_EQ(value, i / 2 + 1) << "at byte " << i;
    }
}

// Stops, pauses or closes its player from inside OnStream.
class StoppingListener : public ZerovaGL::ZGLSoundPlayerListener {
public:
    enum class Action { Stop, Pause, Close };
    explicit StoppingListener(Action action) : action(action) {}

    void OnStream(ZGLSoundPlayerInterface* player) override {
        if (++calls == 2) {
            switch (action) {
                case Action::Stop:
                    result = player->Stop();
                    break;
                case Action::Pause:
                    result = player->Pause();
                    break;
                case Action::Close:
                    result = player->Close();
                    break;
            }
            done.store(true);
        }
    }

    Action action;
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    std::atomic<NBXError> result{99};
};

TEST(SoundStreaming, ListenerStopsPausesOrClosesItsPlayer) {
    for (auto action : {StoppingListener::Action::Stop, StoppingListener::Action::Pause,
                        StoppingListener::Action::Close}) {
        SCOPED_TRACE(static_cast<int>(action));
        FakeSoundDeviceScope scope;
        ZGLDirectSoundPlayer player;
        StoppingListener listener(action);
        ASSERT_EQ(player.Open(&kSlowFormat), NBX_SUCCESS);
        ASSERT_EQ(player.PrepareStream(64), NBX_SUCCESS);
        player.SetListener(&listener);
        ASSERT_EQ(player.Play(0), NBX_SUCCESS);
        // Pre-fill called the listener once; the feeder calls it from then on.
        ASSERT_TRUE(WaitFor([&] { return listener.done.load(); }));
        EXPECT_EQ(listener.result.load(), NBX_SUCCESS);
        // The feeder ends: the listener is asked no more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int calls = listener.calls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(listener.calls.load(), calls);
        EXPECT_EQ(player.IsPaused(), action == StoppingListener::Action::Pause);
        if (action == StoppingListener::Action::Pause) {
            ASSERT_EQ(player.Restart(), NBX_SUCCESS);
            const int before = listener.calls.load();
            EXPECT_TRUE(WaitFor([&] { return listener.calls.load() > before; }));
        }
        EXPECT_EQ(player.Close(), NBX_SUCCESS);
        player.SetListener(nullptr);
    }
}

// Takes the graphics lock in OnStream, as script listeners do, and notes how
// deep its thread held it on entry.
class LockingListener : public ZerovaGL::ZGLSoundPlayerListener {
public:
    void OnStream(ZGLSoundPlayerInterface*) override {
        const bool held = SSystem::ProcessMutex.GetOwner() == nbx::platform::CurrentThreadId();
        depth.store(held ? SSystem::ProcessMutex.GetDepth() : 0);
        if (SSystem::WaitProcessLock(SSystem::kInfiniteWait) != NBX_SUCCESS)
            return;
        (void)SSystem::ProcessMutex.Unlock();
        calls.fetch_add(1);
    }

    std::atomic<u32> depth{0};
    std::atomic<int> calls{0};
};

// Runs `work` on a thread and ends the test program when it has not
// returned within 10 seconds: a deadlock would otherwise hang it.
template <class Work>
void WithWatchdog(const char* what, Work work) {
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread thread(std::move(task));
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "deadlock: %s did not return\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    thread.join();
}

TEST(SoundStreaming, StoppingUnderTheGraphicsLockReleasesItForTheListener) {
    FakeSoundDeviceScope scope;
    ZGLDirectSoundPlayer player;
    LockingListener listener;
    ASSERT_EQ(player.Open(&kSlowFormat), NBX_SUCCESS);
    ASSERT_EQ(player.PrepareStream(64), NBX_SUCCESS);
    player.SetListener(&listener);
    WithWatchdog("Play and Stop under two levels of the graphics lock", [&] {
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
        ASSERT_EQ(SSystem::WaitProcessLock(SSystem::kInfiniteWait), NBX_SUCCESS);
        // The pre-fill calls the listener under exactly one level.
        ASSERT_EQ(player.Play(0), NBX_SUCCESS);
        EXPECT_EQ(listener.depth.load(), 1u);
        EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 2u);
        // The feeder's listener now waits for the lock this thread holds.
        const int calls = listener.calls.load();
        scope.device.last->MoveCursor(40);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(player.Stop(), NBX_SUCCESS);
        EXPECT_EQ(SSystem::ProcessMutex.GetDepth(), 2u);
        EXPECT_GE(listener.calls.load(), calls);
        ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
        ASSERT_TRUE(SSystem::ProcessMutex.Unlock());
    });
    player.SetListener(nullptr);
}

}  // namespace
