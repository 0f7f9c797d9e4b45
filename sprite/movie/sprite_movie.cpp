// The movie sprite: its player, notifications, painting and stored form.
#include "sprite/movie/sprite_movie.h"

#include <algorithm>

#include "raster/paint/paint_context_interface.h"
#include "runtime/object/object_cast.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/window/window_sprite.h"

// Lets a movie take part in the sprite tree by owning one media player and passing playback calls
// on to it under the sprite lock. A new player goes through AttachMoviePlayer, which swaps it in
// and registers the sprite as its listener; the player then reports back through NotifyFrame and
// NotifyEnd, and frame reports keep the video rectangle in step with the sprite's place among its
// ancestors. ReadObject brings back position, loop and volume but only remembers that the movie
// was playing, so a later Reset has to start it.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteMovie, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

namespace {

// Bits of the stored flags word, combined with OR: a looping movie that is paused is written as
// 0x10 + 0x1 + 0x2 = 0x13. Changing a value breaks objects already stored.
constexpr u32 kStoredPlaying = 0x1;
constexpr u32 kStoredPaused = 0x2;
constexpr u32 kStoredLoop = 0x10;
constexpr u32 kStoredChannels = 8;
// Stands in the length field when there is no path, so an empty path is never written as a count
// of 0.
constexpr u32 kNoPath = 0xFFFFFFFFu;

// The window part of the nearest window sprite at or above `sprite`, or
// null.
ZGLAbstractWindow* NearestWindow(ZGLSprite* sprite) {
    ZGLWindowSprite* found = ZGLWindowSprite::FindWindowSprite(sprite, nullptr);
    return found ? static_cast<ZGLWindow*>(found) : nullptr;
}

// Writes the length in 16-bit units, then the units in little-endian order without the terminator:
// "ab" gives the count 2 and the bytes 61 00 62 00.
void WritePath(sprite_stream::Writer& w, const SSystem::SString& text) {
    const char16_t* units = text.GetText();
    u32 count = 0;
    while (units[count])
        ++count;
    if (count == 0) {
        w.U32(kNoPath);
        return;
    }
    w.U32(count);
    for (u32 i = 0; i < count; ++i) {
        u8 bytes[2];
        nbxStoreLE16(bytes, units[i]);
        w.Bytes(bytes, 2);
    }
}

}  // namespace

ZGLSpriteMovie::~ZGLSpriteMovie() {
    NBX_IGNORE_STATUS(CloseMovie(), "a sprite without a movie has nothing to close");
}

// ---- opening and closing ----

NBXError ZGLSpriteMovie::OpenMovie(const char16_t* moviePath) {
    // The earlier movie is closed before the new one is tried, so a null path or a failed open
    // leaves the sprite without a player.
    if (HasMovie())
        NBX_IGNORE_STATUS(CloseMovie(), "the movie open before goes either way");
    std::unique_ptr<ZGLMediaPlayer> opened(new ZGLMediaPlayer);
    if (!opened)
        return 1;
    if (!moviePath)
        return 3;
    if (const NBXError result = opened->Open(moviePath, 0, nullptr); result != 0)
        return result;
    // Ownership passes on only after a successful open; on the earlier returns the unique_ptr
    // deletes the player.
    AttachMoviePlayer(opened.release(), SSystem::SString(moviePath));
    return 0;
}

// Takes ownership of the player, which must already be open because its video size is read here. A
// null player changes nothing and leaves the current one in place.
void ZGLSpriteMovie::AttachMoviePlayer(ZGLMediaPlayer* opened, const SSystem::SString& moviePath) {
    if (!opened)
        return;
    SpriteLock lock;
    std::unique_ptr<ZGLMediaPlayer> previous = std::move(player);
    path = moviePath;
    player.reset(opened);
    ended.store(false);
    // Makes the next frame report hand the new player its window and rectangle, even when the
    // sprite has not moved.
    viewGiven = false;
    player->SetNotificationListener(this);
    u32 size[2] = {0, 0};
    if (player->GetVideoSize(size) == 0) {
        // The size is unsigned in the player but signed here; the cap keeps a value such as
        // 0x80000000 from turning negative.
        videoWidth = static_cast<i32>(std::min<u32>(size[0], 0x7FFFFFFF));
        videoHeight = static_cast<i32>(std::min<u32>(size[1], 0x7FFFFFFF));
    } else {
        videoWidth = 0;
        videoHeight = 0;
    }
    InvalidateInParent();
    if (previous)
        previous->SetNotificationListener(nullptr);
}

// Works in three steps: detach the player under the lock, shut it down without taking the lock
// here, then clear what described the movie. The loop's start and end are kept, which ReadObject
// relies on when it sets them before opening.
NBXError ZGLSpriteMovie::CloseMovie() {
    std::unique_ptr<ZGLMediaPlayer> closing;
    {
        SpriteLock lock;
        if (player)
            InvalidateInParent();
        // From here on a frame report that gets the lock finds no player and returns.
        closing = std::move(player);
        window = nullptr;
        viewGiven = false;
    }
    // Outside the lock: the player's threads may be waiting for it while
    // the player waits for them.
    if (closing) {
        // The listener goes first, so that closing and deleting the player do not call back into
        // this sprite.
        closing->SetNotificationListener(nullptr);
        NBX_IGNORE_STATUS(closing->Close(), "the player goes either way");
    }
    closing.reset();
    SpriteLock lock;
    path = SSystem::SString();
    loopEnabled = 0;
    videoWidth = 0;
    videoHeight = 0;
    return 0;
}

// ---- playing ----

NBXError ZGLSpriteMovie::PlayMovie(u64 flags, u64) {
    SpriteLock lock;
    if (!player)
        return 1;
    // Only the lowest bit is kept; it selects the playing or stopped view in UpdateVideoWindow, so
    // it must be set before that call.
    playFlag = static_cast<u8>(flags & 1);
    UpdateVideoWindow();
    // Cleared before Play, since an end reported during a very short movie would otherwise be
    // wiped out afterwards.
    ended.store(false);
    return player->Play(flags);
}

NBXError ZGLSpriteMovie::SetMovieLoop(bool enabled, i64 start, i64 end) {
    SpriteLock lock;
    if (!player)
        return 1;
    // The values are recorded even if the player refuses them, because WriteObject and Duplicate
    // take the loop from the sprite's own fields.
    NBX_IGNORE_STATUS(player->SetLoop(enabled, start, end), "the loop settings are kept anyway");
    loopEnabled = enabled ? 1 : 0;
    loopStart = start;
    loopEnd = end;
    return 0;
}

NBXError ZGLSpriteMovie::SeekMovie(i64 position) {
    SpriteLock lock;
    if (!player)
        return 1;
    // Negative positions become 0; converted directly, -1 would be the largest unsigned position.
    player->SeekPosition(static_cast<u64>(std::max<i64>(position, 0)));
    return 0;
}

NBXError ZGLSpriteMovie::StopMovie() {
    SpriteLock lock;
    return player ? player->Stop() : 1;
}

NBXError ZGLSpriteMovie::PauseMovie() {
    SpriteLock lock;
    return player ? player->Pause() : 1;
}

NBXError ZGLSpriteMovie::RestartMovie() {
    SpriteLock lock;
    if (!player)
        return 1;
    UpdateVideoWindow();
    return player->Restart();
}

NBXError ZGLSpriteMovie::GetVolume(float* volumes, u32 count) {
    SpriteLock lock;
    return player ? player->GetVolume(volumes, count) : 1;
}

NBXError ZGLSpriteMovie::SetVolume(const float* volumes, u32 count) {
    SpriteLock lock;
    return player ? player->SetVolume(volumes, count) : 1;
}

NBXError ZGLSpriteMovie::SetVolumeLine(u32 mask) {
    SpriteLock lock;
    if (!player)
        return 1;
    // The mask only takes part in the sound once ApplyVolume has run, hence this order.
    player->GetVolumeView().SetLineMask(mask);
    player->GetVolumeView().ApplyVolume();
    return 0;
}

bool ZGLSpriteMovie::IsMoviePlaying() {
    SpriteLock lock;
    return player && player->IsPlaying();
}

bool ZGLSpriteMovie::IsMoviePaused() {
    SpriteLock lock;
    return player && player->IsPaused();
}

u32 ZGLSpriteMovie::GetMovieFrequency() {
    SpriteLock lock;
    return player ? player->GetSampleFrequency() : 0;
}

u64 ZGLSpriteMovie::GetMovieLength() {
    SpriteLock lock;
    return player ? player->GetTotalLength() : 0;
}

u64 ZGLSpriteMovie::GetMoviePosition() {
    SpriteLock lock;
    return player ? player->GetPosition() : 0;
}

// The sizes are written with or without a movie; the result tells whether a player is present, not
// whether its size is known. A player that reports no size gives true with 0 by 0.
bool ZGLSpriteMovie::GetMovieSize(i32* width, i32* height) {
    SpriteLock lock;
    if (width)
        *width = videoWidth;
    if (height)
        *height = videoHeight;
    return player != nullptr;
}

// ---- the video window ----

bool ZGLSpriteMovie::ComputeWindowRect(Rect* out) {
    // Rectangles are inclusive while mapping and turned into position and size at the end. A 640
    // by 480 video starts as 0, 0, 639, 479; moved by 10, 20 it is 10, 20, 649, 499, which yields
    // x 10, y 20, w 640, h 480. If a mapping fails on the way up, the output stays untouched.
    ZGLRect rect = {0, 0, videoWidth - 1, videoHeight - 1};
    for (ZGLSprite* s = this; s; s = s->GetParent()) {
        if (!s->MapRectToParent(&rect))
            return false;
    }
    *out = {rect.left, rect.top, rect.right - rect.left + 1, rect.bottom - rect.top + 1};
    return true;
}

// Callers such as PlayMovie already hold the sprite lock, so this depends on the lock being
// re-entrant.
void ZGLSpriteMovie::UpdateVideoWindow() {
    SpriteLock lock;
    if (!player)
        return;
    Rect rect;
    // When the rectangle cannot be mapped, the last known one is sent again.
    if (ComputeWindowRect(&rect))
        videoRect = rect;
    window = NearestWindow(this);
    viewGiven = true;
    NBX_IGNORE_STATUS(
        player->SetVideoView(window, &videoRect, playFlag ? kViewPlaying : kViewStopped),
        "a player without a video window has nothing to place");
}

void ZGLSpriteMovie::NotifyFrame(ZGLMediaPlayerInterface*) {
    // The thread that holds the lock may be waiting for this player (to stop
    // or close it): give up this frame's update rather than wait for it.
    SpriteTimedLock lock(kNotificationLockWait);
    if (!lock.Held() || !player)
        return;
    Rect rect;
    const bool known = ComputeWindowRect(&rect);
    // The view is sent again only if it was never given or the rectangle differs, which spares the
    // player a call per frame. An unmappable rectangle does not count as a change.
    if (!viewGiven || (known && (rect.x != videoRect.x || rect.y != videoRect.y ||
                                 rect.w != videoRect.w || rect.h != videoRect.h)))
        UpdateVideoWindow();
    InvalidateInParent();
}

void ZGLSpriteMovie::NotifyEnd(ZGLMediaPlayerInterface*) {
    // Takes no lock, so the reporting thread never waits here for a thread that holds it.
    ended.store(true);
}

// ---- painting ----

void ZGLSpriteMovie::Paint(ZGLPaintContextInterface* context, const ProjectionRecord* projection,
                           int eye) {
    if (player && context && IsVisible()) {
        ZGLPaintParameter p;
        ZGLAffine affine;
        // The push comes last in the condition, so the pop below runs exactly when a state was
        // pushed.
        if (ComputeTransform(&p, &affine, projection, eye) &&
            context->PushTransformation() == NBX_SUCCESS) {
            NBX_IGNORE_STATUS(
                context->AddTransformation(&affine, static_cast<u32>(p.nTransparency)),
                "a pushed state always takes a transformation");
            // The frame is in the sprite's own coordinates; the transformation added above places
            // it.
            const Rect frame = {0, 0, videoWidth, videoHeight};
            NBX_IGNORE_STATUS(player->DrawVideo(context, &frame, p.nFlags, 0),
                              "without a frame there is nothing to draw yet");
            NBX_IGNORE_STATUS(context->PopTransformation(), "the state pushed above is there");
        }
    }
    // The base class paints after the video, and so on top of it, and also when there is no movie.
    ZGLSprite::Paint(context, projection, eye);
}

bool ZGLSpriteMovie::GetRectangle(ZGLRect* out) {
    SpriteLock lock;
    if (!player)
        return ZGLSprite::GetRectangle(out);
    ZGLRect video = {0, 0, videoWidth - 1, videoHeight - 1};
    if (!MapRectToParent(&video))
        return false;
    ZGLRect own;
    // The result covers both the video and whatever the base class occupies; a base without a
    // rectangle leaves the video's alone.
    if (ZGLSprite::GetRectangle(&own))
        video.Union(own);
    *out = video;
    return true;
}

// ---- stored form, reset and copy ----

int ZGLSpriteMovie::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::WriteObject(stream); result != 0)
        return result;
    sprite_stream::Writer w(stream);
    WritePath(w, path);
    // Without a player the record keeps its full layout with defaults: position 0, mask 1 and
    // volumes of 1.0. ReadObject reads the fields in this same order, so both must change
    // together.
    u32 flags = loopEnabled ? kStoredLoop : 0;
    u32 mask = 1;
    i64 position = 0;
    float volumes[kStoredChannels];
    std::fill_n(volumes, kStoredChannels, 1.0f);
    if (player) {
        if (player->IsPlaying()) {
            flags |= kStoredPlaying;
            // Pause is recorded only within playing, because Reset has to play before it can
            // pause.
            if (player->IsPaused())
                flags |= kStoredPaused;
        }
        mask = player->GetVolumeView().GetLineMask();
        position = static_cast<i64>(player->GetPosition());
        NBX_IGNORE_STATUS(player->GetVolume(volumes, kStoredChannels),
                          "a player without sound keeps the full volumes");
    }
    w.U32(flags);
    w.U32(mask);
    w.U64(static_cast<u64>(position));
    for (float volume : volumes)
        w.F32(volume);
    w.U64(static_cast<u64>(loopStart));
    w.U64(static_cast<u64>(loopEnd));
    return w.Result();
}

int ZGLSpriteMovie::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    if (const int result = ZGLSprite::ReadObject(stream); result != 0)
        return result;
    sprite_stream::Reader r(stream);
    SSystem::SString readPath;
    r.String(readPath);
    const u32 flags = r.U32();
    const u32 mask = r.U32();
    const i64 position = static_cast<i64>(r.U64());
    float volumes[kStoredChannels];
    for (float& volume : volumes)
        volume = r.F32();
    const i64 start = static_cast<i64>(r.U64());
    const i64 end = static_cast<i64>(r.U64());
    // Cleared before the check, so a short stream leaves nothing for Reset to resume.
    wasPlaying = false;
    wasPaused = false;
    if (!r.Ok())
        return 1;
    loopStart = start;
    loopEnd = end;
    if (readPath.GetText()[0] == 0) {
        NBX_IGNORE_STATUS(CloseMovie(), "a sprite without a movie has nothing to close");
        return 0;
    }
    // A movie that no longer opens leaves the sprite without one; the
    // stored form itself was whole.
    if (OpenMovie(readPath.GetText()) != 0)
        return 0;
    // The settings follow the open because closing the previous movie resets the loop flag. The
    // two lowest lines are switched on whatever was stored: a mask of 4 becomes 7.
    NBX_IGNORE_STATUS(SetVolumeLine(mask | 3), "the player was just opened");
    NBX_IGNORE_STATUS(SetMovieLoop((flags & kStoredLoop) != 0, start, end),
                      "the player was just opened");
    NBX_IGNORE_STATUS(SetVolume(volumes, kStoredChannels), "a movie without sound has no volume");
    NBX_IGNORE_STATUS(SeekMovie(position), "the player was just opened");
    wasPlaying = (flags & kStoredPlaying) != 0;
    wasPaused = (flags & kStoredPaused) != 0;
    return 0;
}

int ZGLSpriteMovie::Reset() {
    SpriteLock lock;
    if (const int result = ZGLSprite::Reset(); result != 0)
        return result;
    const bool resumePlaying = wasPlaying;
    const bool resumePaused = wasPaused;
    // The remembered state is used up here, so a second Reset does not start the movie again.
    wasPlaying = false;
    wasPaused = false;
    if (!resumePlaying || !player)
        return 0;
    playFlag = 0;
    UpdateVideoWindow();
    ended.store(false);
    NBX_IGNORE_STATUS(player->Play(0), "a movie that cannot play stays stopped");
    if (resumePaused)
        NBX_IGNORE_STATUS(player->Pause(), "a movie that did not start has nothing to pause");
    return 0;
}

ZGLObject* ZGLSpriteMovie::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteMovie;
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    if (player) {
        // A clone of another type is deleted and comes back as null, which AttachMoviePlayer
        // ignores; the copy then has no player and is returned early below.
        auto* clone = SSystem::DynamicCastOrDelete<ZGLMediaPlayer>(
            static_cast<SSystem::SObject*>(player->ClonePlayer()));
        copy->AttachMoviePlayer(clone, path);
    } else if (path.GetText()[0] != 0) {
        NBX_IGNORE_STATUS(copy->OpenMovie(path.GetText()),
                          "a movie that no longer opens leaves the copy without one");
    }
    // Loop, position and playing state are carried over only between two live players.
    if (!player || !copy->player)
        return copy;
    NBX_IGNORE_STATUS(copy->SetMovieLoop(loopEnabled != 0, loopStart, loopEnd),
                      "the copy's player was just attached");
    NBX_IGNORE_STATUS(copy->SeekMovie(static_cast<i64>(player->GetPosition())),
                      "the copy's player was just attached");
    if (player->IsPlaying()) {
        // Playing comes before pausing, so a paused original gives a copy paused at about the same
        // position.
        NBX_IGNORE_STATUS(copy->PlayMovie(playFlag, 0), "a copy that cannot play stays stopped");
        if (player->IsPaused())
            NBX_IGNORE_STATUS(copy->PauseMovie(), "the copy plays or does nothing");
    }
    return copy;
}

}  // namespace ZerovaGL
