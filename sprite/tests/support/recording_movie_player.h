// A media player for the movie sprite's tests: a 32 x 24 movie, 5 s long,
// that plays nothing but keeps its state and records what it is told, and
// a movie sprite inside a parent playing it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "media/media_player.h"
#include "raster/paint/paint_context_interface.h"
#include "sprite/movie/sprite_movie.h"
#include "sprite/tests/support/sprite_fixtures.h"

namespace sprite_test {

using ZerovaGL::ZGLAbstractWindow;
using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLAudioPlayerInterface;
using ZerovaGL::ZGLMediaPlayer;
using ZerovaGL::ZGLMediaPlayerFrameNotification;
using ZerovaGL::ZGLMediaPlayerInterface;
using ZerovaGL::ZGLPaintContextInterface;
using ZerovaGL::ZGLSpriteMovie;

// What a player was told, shared by the player and its clones.
struct PlayerLog {
    // One SetVideoView call. The rectangle is copied, so it can be read after the caller's own is
    // gone; the window is a bare pointer that the log does not own.
    struct View {
        ZGLAbstractWindow* window;
        Rect rect;
        u64 flags;
    };
    // One DrawVideo call, with the transformation that was current on the context at that moment.
    // A test can work out from it where the picture would have landed, although nothing is
    // painted.
    struct Drawn {
        Rect destination;
        u32 paintFlags;
        ZGLAffine affine;
    };
    std::vector<View> views;
    std::vector<Drawn> drawn;
    // The flags of the Play calls in order, so the size is also the number of starts.
    std::vector<u64> plays;
    int clones = 0;
};

// Play state, loop range and position belong to one player, while the log is shared with its
// clones. A test can therefore follow a clone it has no pointer to.
class RecordingPlayer : public ZGLMediaPlayerInterface {
    NBX_DECLARE_CLASS()

public:
    explicit RecordingPlayer(std::shared_ptr<PlayerLog> log) : log(std::move(log)) {}

    NBXError Open(const char16_t*, u64, SSystem::SEnvironment*) override { return 0; }
    NBXError Create(SSystem::SFileInterface*, bool, u64) override { return 1; }
    // The clone gets the log but none of the state: it starts stopped, at position 0, without a
    // listener.
    ZGLAudioPlayerInterface* ClonePlayer() override {
        ++log->clones;
        return new RecordingPlayer(log);
    }
    NBXError Close() override { return 0; }
    NBXError Play(u64 flags) override {
        log->plays.push_back(flags);
        playing = true;
        paused = false;
        return 0;
    }
    // A `paused` mark set earlier outlives Stop; Play and Restart are what clear it.
    NBXError Stop() override {
        playing = false;
        return 0;
    }
    NBXError SetLoop(bool enabled, i64 start, i64 end) override {
        loop = enabled;
        loopStart = start;
        loopEnd = end;
        return 0;
    }
    NBXError Pause() override {
        // Pausing a stopped player leaves it unpaused, so IsPaused never becomes true without a
        // Play before it.
        paused = playing;
        return 0;
    }
    NBXError Restart() override {
        paused = false;
        return 0;
    }
    NBXError GetVolume(float* volumes, u32 count) override {
        // Neighbouring channels get different values (0, 0.25, 0.5, 0.75, then 0 again), so
        // swapped channels show up.
        for (u32 i = 0; i < count; ++i)
            volumes[i] = 0.25f * static_cast<float>(i % 4);
        return 0;
    }
    NBXError SetVolume(const float*, u32) override { return 0; }
    bool IsPlaying() override { return playing; }
    bool IsPaused() override { return paused; }
    // With 1000 samples a second a position is also a time in milliseconds: the length of 5000 is
    // 5 s.
    u32 GetSampleFrequency() override { return 1000; }
    u64 GetTotalLength() override { return 5000; }
    u64 GetPosition() override { return position; }
    void SeekPosition(u64 at) override { position = at; }
    NBXError GetVideoSize(u32* size) override {
        size[0] = 32;
        size[1] = 24;
        return 0;
    }
    NBXError SetVideoView(ZGLAbstractWindow* window, const Rect* view, u64 flags) override {
        log->views.push_back({window, *view, flags});
        return 0;
    }
    NBXError DrawVideo(ZGLPaintContextInterface* context, const Rect* destination, u32 paintFlags,
                       u32) override {
        ZGLAffine affine = {};
        NBX_IGNORE_STATUS(context->CurrentAffine(&affine), "an empty stack reads as identity");
        log->drawn.push_back({*destination, paintFlags, affine});
        return 0;
    }
    ZGLMediaPlayerFrameNotification* SetNotificationListener(
        ZGLMediaPlayerFrameNotification* next) override {
        ZGLMediaPlayerFrameNotification* previous = listener;
        listener = next;
        return previous;
    }

    std::shared_ptr<PlayerLog> log;
    ZGLMediaPlayerFrameNotification* listener = nullptr;
    bool playing = false;
    bool paused = false;
    bool loop = false;
    // Stays -1 until SetLoop is called, which tells an untouched range from one that starts at 0.
    i64 loopStart = -1;
    i64 loopEnd = -1;
    u64 position = 0;
};

// The cast is unchecked: the movie's player must wrap a RecordingPlayer, as MovieScene's does. A
// movie without a player gives null.
inline RecordingPlayer* ImplementationOf(ZGLSpriteMovie& movie) {
    return movie.GetPlayer() ? static_cast<RecordingPlayer*>(movie.GetPlayer()->GetImplementation())
                             : nullptr;
}

// A movie sprite at (10, 20) inside a probe parent at (5, 5), playing the
// recording player.
struct MovieScene {
    MovieScene() : log(std::make_shared<PlayerLog>()) {
        parent.SetPosition(5, 5);
        movie.SetPosition(10, 20);
        parent.AddChild(&movie);
        auto* player = new ZGLMediaPlayer(new RecordingPlayer(log), true);
        EXPECT_EQ(0, player->Open(u"movie.avi", 0, nullptr));
        movie.AttachMoviePlayer(player, SSystem::SString(u"movie.avi"));
        // The set-up itself can make the parent record repaints; they are dropped so that a test
        // counts its own.
        parent.calls.clear();
    }
    // `movie` is declared after `parent` and so is destroyed first. Detaching it here keeps the
    // parent from holding a child that is gone.
    ~MovieScene() { parent.DetachChild(&movie); }

    std::shared_ptr<PlayerLog> log;
    sprite_test::ProbeSprite parent;
    ZGLSpriteMovie movie;
};

}  // namespace sprite_test
