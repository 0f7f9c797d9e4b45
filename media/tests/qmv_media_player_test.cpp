/*
 * Plays movies built in memory through the QMV player and checks which frames it shows, which
 * states it reports and that its threads do not block each other. A faster clock shortens the
 * plays, and a listener records each notified frame for the test to compare afterwards. The tests
 * wait for conditions with a time limit instead of sleeping for a fixed time, because playback
 * runs beside the test's own thread. The last two tests put the player under pressure from the
 * graphics lock, a slow listener and a sound feeder.
 */
#include "media/qmv_media_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "base/byte_order.h"
#include "graphics/object/image_object.h"
#include "graphics/object/smart_image.h"
#include "media/tests/fake_sound_device.h"
#include "media/tests/stamped_movie.h"
#include "raster/paint/paint_context.h"
#include "runtime/thread/process_locks.h"
#include "testing/eventually.h"
#include "testing/memory_file.h"

namespace {

using media_test::PixelStamp;
using media_test::StampedMovieHeader;
using media_test::StampedMovieWriter;
using media_test::StampImageDecoder;
using media_test::StampSoundDecoder;
using ZerovaGL::ZGLMediaPlayerFrameNotification;
using ZerovaGL::ZGLMediaPlayerInterface;
using ZerovaGL::ZGLQMVMediaPlayer;

constexpr u32 kQmvMediaPlayerLossless = 0x03020000;

// 300 frames in 10000 ms, lossless (never skipped: every frame is shown).
std::vector<u8> ThreeHundredFrames(u32 frames = 300, u32 duration = 10000) {
    // The default is 30 frames a second, one every 33.3 ms. Calling it with 30 and 1000 keeps that
    // rate for a movie of one second. Frame 0 is the 'I' frame and the rest are 'P' frames.
    StampedMovieHeader header;
    header.transformation = kQmvMediaPlayerLossless;
    header.duration = duration;
    StampedMovieWriter writer(header);
    for (u32 f = 0; f < frames; ++f)
        writer.Frame(f == 0 ? 'I' : 'P');
    return writer.Bytes();
}

std::unique_ptr<ZGLQMVMediaPlayer> NewPlayer() {
    return std::make_unique<ZGLQMVMediaPlayer>(new StampImageDecoder(), new StampSoundDecoder());
}

// A clock that runs `speed` times as fast as the real one.
std::function<u64()> FastClock(u64 speed) {
    // The clock counts from its creation, so it starts at 0. Real time is cut to whole
    // milliseconds before it is multiplied: at speed 20 the clock moves in steps of 20 ms, less
    // than the 33.3 ms of a frame, while at 50 a step spans more than one.
    const auto start = std::chrono::steady_clock::now();
    return [start, speed] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<u64>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) *
               speed;
    };
}

// Notifications arrive while the test's thread reads the lists, so the mutex guards both vectors
// and the accessors hand out copies or counts.
class RecordingListener : public ZGLMediaPlayerFrameNotification {
public:
    void NotifyFrame(ZGLMediaPlayerInterface* player) override {
        // The player is asked before the mutex is taken, so the listener does not hold its own
        // lock while calling into the player. The cast relies on the listener being set on QMV
        // players alone.
        const u64 frame = static_cast<ZGLQMVMediaPlayer*>(player)->GetCurrentFrame();
        std::lock_guard<std::mutex> hold(mutex);
        frames.push_back(frame);
        // The sleep happens with the mutex held, so Frames and Ends also wait for it.
        if (frameDelay.count() > 0)
            std::this_thread::sleep_for(frameDelay);
    }
    void NotifyEnd(ZGLMediaPlayerInterface*) override {
        std::lock_guard<std::mutex> hold(mutex);
        ends.push_back(frames.size());
    }
    std::vector<u64> Frames() {
        std::lock_guard<std::mutex> hold(mutex);
        return frames;
    }
    std::size_t Ends() {
        std::lock_guard<std::mutex> hold(mutex);
        return ends.size();
    }

    std::mutex mutex;
    std::vector<u64> frames;
    std::vector<std::size_t> ends;  // frames notified before each end
    std::chrono::milliseconds frameDelay{0};
};

TEST(QMVMediaPlayer, SeekPositionTurnsMillisecondsIntoFramesAndBack) {
    auto player = NewPlayer();
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    EXPECT_EQ(ZGLQMVMediaPlayer::kOpen, player->GetState());
    EXPECT_EQ(10000u, player->GetTotalLength());
    EXPECT_EQ(1000u, player->GetSampleFrequency());
    // Both conversions round down. 1666 ms is 1666 * 300 / 10000 = 49.98, so frame 49, which reads
    // back as 49 * 10000 / 300 = 1633 ms; 1700 ms hits frame 51 exactly and comes back unchanged.
    const struct {
        u64 seek;
        u64 frame;
        u64 position;
    } table[] = {{1700, 51, 1700}, {1666, 49, 1633}, {0, 0, 0}, {9999, 299, 9966}, {34, 1, 33}};
    for (const auto& row : table) {
        player->SeekPosition(row.seek);
        EXPECT_EQ(row.frame, player->GetCurrentFrame()) << row.seek;
        EXPECT_EQ(row.position, player->GetPosition()) << row.seek;
    }
    u32 size[2] = {};
    ASSERT_EQ(0, player->GetVideoSize(size));
    EXPECT_EQ(4u, size[0]);
    EXPECT_EQ(2u, size[1]);
}

TEST(QMVMediaPlayer, StatesAnswerOnlyWhereTheyApply) {
    auto player = NewPlayer();
    u32 size[2];
    EXPECT_NE(0, player->GetVideoSize(size));
    EXPECT_NE(0, player->Play(0));
    EXPECT_NE(0, player->Stop());
    EXPECT_NE(0, player->Pause());
    EXPECT_NE(0, player->Restart());
    // 80 bytes of the value 1 are no movie. The failed Create must leave the player closed and
    // usable, as the valid Create further down shows.
    EXPECT_NE(0, player->Create(new nbx_test::MemoryFile(std::vector<u8>(80, 1)), true, 0));
    EXPECT_EQ(ZGLQMVMediaPlayer::kClosed, player->GetState());
    EXPECT_NE(0, player->Open(u"no such movie.qmv", 0, nullptr));

    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    // An open movie that is not playing has nothing to pause or to resume, so both calls fail here
    // as they did when closed.
    EXPECT_NE(0, player->Restart());
    EXPECT_NE(0, player->Pause());
    EXPECT_EQ(0, player->Close());
    EXPECT_EQ(ZGLQMVMediaPlayer::kClosed, player->GetState());
    EXPECT_FALSE(player->IsPlaying());
}

TEST(QMVMediaPlayer, DrawVideoScalesTheCurrentFrameIntoTheRectangle) {
    auto player = NewPlayer();
    ZerovaGL::ZGLPaintContext context;
    ZerovaGL::ZGLSmartImage target;
    ASSERT_EQ(0, target.CreateImage(16, 8, 0, 32, 0, 1, 0));
    ASSERT_EQ(0, context.AttachTargetImage(&target, nullptr, nullptr));
    // Left, top, width and height: the rectangle covers x 4 to 11 and y 2 to 5, twice the 4 x 2
    // frame each way. The points checked below include its corners (4, 2) and (11, 5) and
    // neighbours one pixel outside.
    const Rect view = {4, 2, 8, 4};
    EXPECT_NE(0, player->DrawVideo(&context, &view, 0, 0));  // nothing open: nothing drawn

    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    player->SeekPosition(1700);
    ASSERT_EQ(0, player->DrawVideo(&context, &view, 0, 0));
    ZGLImageBufferInfo info;
    const u8* pixels = target.LockBuffer(&info, ZerovaGL::ZGLImageObject::lockRead, nullptr);
    ASSERT_NE(nullptr, pixels);
    // The pitch counts bytes from row to row, and a pixel takes 4. The checks mask off the top
    // byte and compare the three colour bytes.
    auto at = [&](int x, int y) { return nbxLoadLE32(pixels + y * info.pitchLine + 4 * x); };
    // Inside the rectangle the frame's stamp (51), give or take the blend's
    // rounding; outside it nothing.
    for (const auto& p : {std::pair{4, 2}, std::pair{9, 4}, std::pair{11, 5}})
        EXPECT_NEAR(51.0, at(p.first, p.second) & 0xFFFFFF, 1.0) << p.first << "," << p.second;
    EXPECT_EQ(0u, at(3, 2) & 0xFFFFFF);
    EXPECT_EQ(0u, at(12, 5) & 0xFFFFFF);
    EXPECT_EQ(0u, at(4, 6) & 0xFFFFFF);
    NBX_IGNORE_STATUS(target.UnlockBuffer(ZerovaGL::ZGLImageObject::lockRead), "read only");
    NBX_IGNORE_STATUS(context.DetachTargetImage(), "the target goes with the test");
}

TEST(QMVMediaPlayer, LoopRangeWrapsFromItsEndFrameToItsStartFrame) {
    auto player = NewPlayer();
    player->SetClock(FastClock(20));
    RecordingListener listener;
    player->SetNotificationListener(&listener);
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    // At 30 frames a second, 4000 to 6000 ms means frames 120 to 180 with the end excluded, so 179
    // is the last one shown before the wrap.
    ASSERT_EQ(0, player->SetLoop(true, 4000, 6000));
    player->SeekPosition(5000);
    ASSERT_EQ(0, player->Play(0));
    ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Ends() >= 2; }));
    ASSERT_EQ(0, player->Stop());
    const std::vector<u64> frames = listener.Frames();
    // Two ends give up to 29 frames from 151 to 179 and then 60 from 120 to 179, 89 together, so
    // more than 60 proves that a wrap was really played.
    ASSERT_GT(frames.size(), 60u);
    std::size_t wraps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i] < frames[i - 1]) {
            EXPECT_EQ(179u, frames[i - 1]);
            EXPECT_EQ(120u, frames[i]);
            ++wraps;
        } else {
            // The movie is lossless, so no frame may be dropped even when the fast clock runs
            // ahead.
            EXPECT_EQ(frames[i - 1] + 1, frames[i]) << i;
        }
        EXPECT_LE(frames[i], 179u);
        EXPECT_GE(frames[i], 120u);
    }
    // One wrap is enough to ask for: Stop may arrive after the second end but before the start
    // frame is shown again.
    EXPECT_GE(wraps, 1u);
    // The seek has already put frame 150 in place, so playing begins by notifying the one after
    // it.
    EXPECT_EQ(150u + 1, frames.front());
}

TEST(QMVMediaPlayer, PlayAfterTheEndAnswersOneUntilStop) {
    auto player = NewPlayer();
    player->SetClock(FastClock(20));
    RecordingListener listener;
    player->SetNotificationListener(&listener);
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames(30, 1000)), true, 0));
    ASSERT_EQ(0, player->Play(0));
    // At the end IsPlaying turns false while the state stays kPlaying until Stop is called; the
    // checks below depend on that difference.
    ASSERT_TRUE(nbx_test::Eventually([&] { return !player->IsPlaying(); }));
    EXPECT_EQ(1u, listener.Ends());
    EXPECT_EQ(ZGLQMVMediaPlayer::kPlaying, player->GetState());
    EXPECT_EQ(29u, player->GetCurrentFrame());
    EXPECT_NE(0, player->Play(0));
    EXPECT_EQ(0, player->Stop());
    EXPECT_EQ(ZGLQMVMediaPlayer::kOpen, player->GetState());
    ASSERT_EQ(0, player->Play(0));  // neither Stop nor Play rewinds: the end again
    ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Ends() == 2; }));
    EXPECT_EQ(29u, player->GetCurrentFrame());
    EXPECT_EQ(0, player->Stop());
    player->SeekPosition(0);
    ASSERT_EQ(0, player->Play(0));
    ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Ends() == 3; }));
    // The first and third plays start at frame 0 and have frames 1 to 29 to notify; the bound of
    // 28 each leaves room for one fewer.
    EXPECT_GE(listener.Frames().size(), 28u + 28u);
}

TEST(QMVMediaPlayer, PauseKeepsTheFrameAndRestartResumesFromIt) {
    auto player = NewPlayer();
    player->SetClock(FastClock(10));
    RecordingListener listener;
    player->SetNotificationListener(&listener);
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    ASSERT_EQ(0, player->Play(0));
    ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Frames().size() >= 10; }));
    ASSERT_EQ(0, player->Pause());
    EXPECT_TRUE(player->IsPaused());
    // A paused player still counts as playing; IsPaused is what tells the two apart.
    EXPECT_TRUE(player->IsPlaying());
    const u64 paused = player->GetCurrentFrame();
    EXPECT_EQ(paused * 10000 / 300, player->GetPosition());
    // Taken while paused, so this count is also the index of the first frame notified after
    // Restart, which must be the one right after the paused frame.
    const std::size_t before = listener.Frames().size();
    ASSERT_EQ(0, player->Restart());
    ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Frames().size() >= before + 5; }));
    ASSERT_EQ(0, player->Stop());
    const std::vector<u64> frames = listener.Frames();
    EXPECT_EQ(paused + 1, frames[before]);
}

TEST(QMVMediaPlayer, StopReturnsWhileTheListenerIsBeingNotified) {
    auto player = NewPlayer();
    player->SetClock(FastClock(50));
    RecordingListener listener;
    // At speed 50 a frame falls due every 0.67 ms, but each notification takes 15 ms, so Stop will
    // nearly always find the listener busy.
    listener.frameDelay = std::chrono::milliseconds(15);
    player->SetNotificationListener(&listener);
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(ThreeHundredFrames()), true, 0));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(0, player->Play(0));
        // The count runs on across the rounds, so they wait for 0, 2, 4, 6 and 8 frames; the first
        // one stops the player right after Play.
        ASSERT_TRUE(nbx_test::Eventually([&] { return listener.Frames().size() >= 2u * round; }));
        // The caller holds the graphics lock, as a script or a window does.
        auto stopped = std::async(std::launch::async, [&] {
            // 99 and 98 stand for a failed lock and a failed unlock, so the check on the result
            // can tell these from an answer of Stop itself.
            if (SSystem::WaitProcessLock(SSystem::kInfiniteWait) != 0)
                return NBXError{99};
            const NBXError result = player->Stop();
            return SSystem::ProcessMutex.Unlock() ? result : NBXError{98};
        });
        // Stop runs on another thread so that a hang shows up as a timeout with its round number.
        ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(10)))
            << "Stop hung in round " << round;
        EXPECT_EQ(0, stopped.get());
    }
}

// Loops restart the sound while the output's feeder asks for more and a
// paint routine that holds the graphics lock draws the video: the sound
// output must be stopped with neither the graphics lock nor the player's
// section held, or the three threads wait for each other for ever.
TEST(QMVMediaPlayer, LoopsRestartTheSoundWhileItsFeederAndAPainterRun) {
    // The fake device has to be in place before the player opens the movie, so that the sound
    // buffer it creates is the fake one picked up below.
    media_test::FakeSoundDeviceScope device;
    StampedMovieHeader header;
    header.transformation = kQmvMediaPlayerLossless;
    header.duration = 10000;
    header.sound = true;
    StampedMovieWriter writer(header);
    for (u32 f = 0; f < 300; ++f) {
        // One sound block goes in front of every third frame, 100 blocks in all, so sound runs
        // through the whole movie and each loop has some to restart.
        if (f % 3 == 0)
            writer.Sound(100, true);
        writer.Frame(f == 0 ? 'I' : 'P');
    }
    auto player = NewPlayer();
    player->SetClock(FastClock(10));
    RecordingListener listener;
    player->SetNotificationListener(&listener);
    ASSERT_EQ(0, player->Create(new nbx_test::MemoryFile(writer.Bytes()), true, 0));
    media_test::FakeSoundBuffer* buffer = device.device.last;
    ASSERT_NE(nullptr, buffer);
    // The range lasts one second of movie time, about 100 ms of real time at speed 10, so the
    // sound restarts often.
    ASSERT_EQ(0, player->SetLoop(true, 1000, 2000));
    player->SeekPosition(1000);

    std::atomic<bool> running{true};
    // Stands in for the hardware: the play cursor moves 32 bytes each millisecond and wraps at the
    // buffer's size, which keeps the feeder asking for data.
    std::thread cursor([&] {
        u32 at = 0;
        while (running.load()) {
            at = (at + 32) % buffer->Size();
            buffer->MoveCursor(at);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread painter([&] {
        ZerovaGL::ZGLPaintContext context;
        ZerovaGL::ZGLSmartImage target;
        if (target.CreateImage(8, 4, 0, 32, 0, 1, 0) != 0 ||
            context.AttachTargetImage(&target, nullptr, nullptr) != 0)
            return;
        const Rect view = {0, 0, 8, 4};
        while (running.load()) {
            if (SSystem::WaitProcessLock(SSystem::kInfiniteWait) != 0)
                break;
            NBX_IGNORE_STATUS(player->DrawVideo(&context, &view, 0, 0), "any frame will do");
            // The graphics lock stays held for a moment after drawing, to widen the time in which
            // a loop restart meets it; the sleep after the unlock lets the other threads have it.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!SSystem::ProcessMutex.Unlock())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        NBX_IGNORE_STATUS(context.DetachTargetImage(), "the target goes with the thread");
    });
    ASSERT_EQ(0, player->Play(0));
    // The result is kept and checked after the joins. An ASSERT failing here would leave the
    // function with two joinable threads, which ends the program.
    const bool looped = nbx_test::Eventually([&] { return listener.Ends() >= 6; });
    // Stop comes while the cursor and the painter still run, so it too has to get past both.
    EXPECT_EQ(0, player->Stop());
    running.store(false);
    cursor.join();
    painter.join();
    EXPECT_TRUE(looped);
    EXPECT_TRUE(buffer->playing.load() == false);
}

}  // namespace
