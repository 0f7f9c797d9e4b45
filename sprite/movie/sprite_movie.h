// ZGLSpriteMovie: a sprite that plays a movie file with a media player. The
// player draws the current frame when the sprite is painted, and is told
// where the sprite lies in the window of the nearest window sprite above it
// so that a player showing its video in a window of its own can place that
// window over the sprite. The player's frame and end notifications arrive
// on the player's threads.
#pragma once

#include <atomic>
#include <memory>

#include "media/media_player.h"
#include "sprite/core/sprite.h"

namespace ZerovaGL {

class ZGLAbstractWindow;

class ZGLSpriteMovie : public ZGLSprite, public ZGLMediaPlayerFrameNotification {
    NBX_DECLARE_CLASS()

public:
    // How long a notification waits for the graphics lock before it skips
    // its work: the thread holding it may be waiting for the player.
    static constexpr u64 kNotificationLockWait = 20;
    // SetVideoView flags: the player shows the video itself while playing
    // with play flag 1, else it only keeps its window updated.
    static constexpr u64 kViewPlaying = 0;
    static constexpr u64 kViewStopped = 2;

    ZGLSpriteMovie() = default;
    // Closes the movie before the sprite part goes.
    ~ZGLSpriteMovie() override;

    // A copy playing the same movie (a cloned player, or the file opened
    // again) at the same position and in the same state.
    ZGLObject* Duplicate() override;
    // After the sprite's data: the path, u32 flags (bit 0 playing, bit 1
    // paused, bit 4 loop), u32 line mask, i64 position, eight f32 channel
    // volumes, i64 loop start and end.
    [[nodiscard]] int WriteObject(SSystem::SFileInterface* stream) override;
    // Opens the stored movie and positions it; it plays again at the next
    // Reset. A short form is failure 1; a movie that no longer opens is not.
    [[nodiscard]] int ReadObject(SSystem::SFileInterface* stream) override;
    // Resumes the playing and paused states read from a stream.
    [[nodiscard]] int Reset() override;
    // The current video frame under the sprite's transformation, then the
    // sprite's own painting.
    void Paint(ZGLPaintContextInterface* context, const ProjectionRecord* projection,
               int eye) override;
    // With a movie, the video rectangle united with the sprite's own.
    bool GetRectangle(ZGLRect* out) override;

    // ---- the player's notifications (player threads) ----
    void NotifyFrame(ZGLMediaPlayerInterface* player) override;
    void NotifyEnd(ZGLMediaPlayerInterface* player) override;

    // ---- movie control ----
    // 0, or the player's error (no movie is then open).
    [[nodiscard]] NBXError OpenMovie(const char16_t* path);
    // Takes an opened player as the sprite's movie, owned from here on.
    void AttachMoviePlayer(ZGLMediaPlayer* opened, const SSystem::SString& moviePath);
    NBXError CloseMovie();
    // 1 without a movie, else the player's result.
    [[nodiscard]] NBXError PlayMovie(u64 flags, u64 reserved);
    // 1 without a movie.
    NBXError SetMovieLoop(bool enabled, i64 start, i64 end);
    // 1 without a movie.
    NBXError SeekMovie(i64 position);
    NBXError StopMovie();
    NBXError PauseMovie();
    NBXError RestartMovie();
    NBXError GetVolume(float* volumes, u32 count);
    NBXError SetVolume(const float* volumes, u32 count);
    // The volume lines the movie's sound follows (a mask of lines).
    NBXError SetVolumeLine(u32 mask);
    bool IsMoviePlaying();
    bool IsMoviePaused();
    u32 GetMovieFrequency();
    u64 GetMovieLength();
    u64 GetMoviePosition();
    // The video size when the movie was opened; false without a movie.
    bool GetMovieSize(i32* width, i32* height);
    bool HasEndedOfDuration() const { return ended.load(); }
    void ResetEndOfDuration() { ended.store(false); }

    bool HasMovie() const { return player != nullptr; }
    ZGLMediaPlayer* GetPlayer() const { return player.get(); }
    const SSystem::SString& GetMoviePath() const { return path; }
    // What the player was last given: its window (null: none) and the
    // sprite's rectangle in that window's coordinates.
    ZGLAbstractWindow* GetVideoWindow() const { return window; }
    Rect GetVideoRect() const { return videoRect; }

private:
    // The rectangle {0, 0, width - 1, height - 1} mapped through the sprite
    // and every ancestor; false when a mapping fails.
    bool ComputeWindowRect(Rect* out);
    // Hands the player the window and rectangle (nothing without a player).
    void UpdateVideoWindow();

    std::unique_ptr<ZGLMediaPlayer> player;
    SSystem::SString path;
    std::atomic<bool> ended{false};
    bool wasPlaying = false;
    bool wasPaused = false;
    u8 playFlag = 0;
    i32 loopEnabled = 0;
    i64 loopStart = -1;
    i64 loopEnd = -1;
    i32 videoWidth = 0;
    i32 videoHeight = 0;
    ZGLAbstractWindow* window = nullptr;
    Rect videoRect = {0, 0, 0, 0};
    // Whether the player has been given a view since the movie opened.
    bool viewGiven = false;
};

}  // namespace ZerovaGL
