// MovieSprite: opening and closing the movie, and play, stop, loop, pause,
// restart, volume and position through the sprite's media player.
#include "script/ui/movie_sprite_class.h"

#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/system/media/volume_arguments.h"
#include "sprite/core/sprite_lock.h"

// Lets scripts drive the engine's movie sprite: the functions convert their arguments, make the
// engine call and mostly reduce its status to true or false. MovieInit attaches the sprite to a
// wrapper that starts empty, and the other functions depend on that; when the cast of `this` fails
// they return null, as the exception is already raised. Several script methods share one function
// and differ in the data word of their table row, so the rows in DeclareMembers and the switches
// in MovieControl and MovieAsk have to be changed together.
PL_IMPLEMENT_CLASS(PLMovieSpriteClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLSpriteMovie;

namespace {

ZGLSpriteMovie* ThisMovie(PLContext* ctx, PLObject* self) {
    return PLMovieSpriteClass::CastThis(ctx, self);
}

// The engine reports success as 0, which becomes true. Any other code becomes false, so the script
// learns that a call failed but not why.
PLObject* Answer(PLContext* ctx, NBXError result) {
    return ctx->NewBoolean(result == 0);
}

PLObject* MovieInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The constructor needs only the wrapper here, because the template it came from holds no
    // movie sprite yet.
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"MovieSprite.<init> の this が MovieSprite ではありません");
    // Without a wrapper no sprite is created, as nothing would hold it.
    if (wrapper)
        wrapper->AttachNative(new ZGLSpriteMovie);
    return nullptr;
}

PLObject* MovieOpen(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // The string is kept in a local because GetText gives a pointer into it, which must stay valid
    // for the whole of OpenMovie. A missing path is passed as empty text and left for the engine
    // to judge.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    return Answer(ctx, movie->OpenMovie(path.GetText()));
}

PLObject* MovieClose(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    return movie ? Answer(ctx, movie->CloseMovie()) : nullptr;
}

// Bit 0 of the flags (playDrawDirect) chooses who draws the frames; the
// end flag is cleared. False without a movie.
PLObject* MoviePlay(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // Missing flags count as 0, which leaves the drawing to the sprite; passing playDrawDirect
    // sets bit 0 and gives it to the player.
    return Answer(ctx, movie->PlayMovie(static_cast<u64>(NativeInteger(args, count, 0, 0)), 0));
}

// The interpreter does not give a native its prototype's defaults: an
// absent flag is false, absent positions -1.
PLObject* MovieSetLoop(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // The flag is tested for null before IsTrue is called on it. A call with true and 500 reaches
    // the engine as true, 500, -1.
    PLObject* flag = NativeArgument(args, count, 0);
    return Answer(ctx,
                  movie->SetMovieLoop(flag && flag->IsTrue(), NativeInteger(args, count, 1, -1),
                                      NativeInteger(args, count, 2, -1)));
}

// stopMovie (0), pauseMovie (1) and restartMovie (2), by the data word.
PLObject* MovieControl(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // Only 0 and 1 are matched, and every other word restarts the movie. A new operation therefore
    // needs its own case before it gets a table row.
    switch (data) {
        case 0:
            return Answer(ctx, movie->StopMovie());
        case 1:
            return Answer(ctx, movie->PauseMovie());
        default:
            return Answer(ctx, movie->RestartMovie());
    }
}

PLObject* MovieGetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    u32 channels = 0;
    // Gives the script's array and sets the channel count through its last argument. The count
    // must not exceed kVolumeChannels, the size of the local buffer that the engine fills.
    PLObject* array = VolumeArrayArgument(args, count, channels);
    float gains[kVolumeChannels] = {};
    // The order matters: without an array the engine is not asked at all. For zero channels it
    // gets a null pointer in place of the buffer.
    if (!array || movie->GetVolume(channels ? gains : nullptr, channels) != 0)
        return ctx->NewBoolean(false);
    // The script's array is written only after the engine has succeeded, so an answer of false
    // leaves its old values.
    StoreVolumeGains(ctx, array, channels, gains);
    return ctx->NewBoolean(true);
}

PLObject* MovieSetVolume(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    u32 channels = 0;
    PLObject* array = VolumeArrayArgument(args, count, channels);
    if (!array)
        return ctx->NewBoolean(false);
    // The buffer starts at zero, so a channel that ReadVolumeGains does not fill is silent and not
    // random.
    float gains[kVolumeChannels] = {};
    ReadVolumeGains(ctx, array, channels, gains);
    return Answer(ctx, movie->SetVolume(channels ? gains : nullptr, channels));
}

// Adds the line (its low five bits) to the lines the movie's sound
// follows, until the next playMovie sets the mask anew. Answers no value.
PLObject* MovieSetVolumeLine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    const u32 line = static_cast<u32>(NativeInteger(args, count, 0, 0)) & 31;
    // One step against another thread changing the player or its mask.
    ZerovaGL::SpriteLock lock;
    if (ZerovaGL::ZGLMediaPlayer* player = movie->GetPlayer())
        NBX_IGNORE_STATUS(
            movie->SetVolumeLine(player->GetVolumeView().GetLineMask() | (1u << line)),
            "the method answers no value");
    return nullptr;
}

// The value questions, by the data word; false or 0 without a movie.
enum MovieQuestion : std::uintptr_t {
    kPlaying,
    kPaused,
    kFrequency,
    kLength,
    kPosition,
    kEnded,
};

PLObject* MovieAsk(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // The data word comes from the method table, where the same enumerators are used. The last
    // question, kEnded, is answered by the default branch, so a new enumerator without a case
    // would silently get that answer.
    switch (data) {
        case kPlaying:
            return ctx->NewBoolean(movie->IsMoviePlaying());
        case kPaused:
            return ctx->NewBoolean(movie->IsMoviePaused());
        case kFrequency:
            return ctx->NewInteger(movie->GetMovieFrequency(), 7);
        case kLength:
            return ctx->NewInteger(static_cast<i64>(movie->GetMovieLength()), 7);
        case kPosition:
            return ctx->NewInteger(static_cast<i64>(movie->GetMoviePosition()), 7);
        default:
            return ctx->NewBoolean(movie->HasEndedOfDuration());
    }
}

PLObject* MovieSeek(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    // A missing position counts as 0. The method is declared without a result, so a failed seek is
    // not reported to the script.
    if (ZGLSpriteMovie* movie = ThisMovie(ctx, self))
        NBX_IGNORE_STATUS(movie->SeekMovie(NativeInteger(args, count, 0, 0)),
                          "nothing happens without a movie");
    return nullptr;
}

PLObject* MovieGetSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLSpriteMovie* movie = ThisMovie(ctx, self);
    if (!movie)
        return nullptr;
    // The sizes start at 0 because the status of GetMovieSize is dropped: if the engine writes
    // nothing, the script receives a Size of 0 by 0 and not undefined values.
    i32 width = 0;
    i32 height = 0;
    static_cast<void>(movie->GetMovieSize(&width, &height));
    PLObject* size = ctx->NewObjectOfClass(u"Size");
    // If no Size object can be made, null is returned as it is.
    if (size) {
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"w", width), "Size has w");
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"h", height), "Size has h");
    }
    return size;
}

PLObject* MovieResetEnd(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (ZGLSpriteMovie* movie = ThisMovie(ctx, self))
        movie->ResetEndOfDuration();
    return nullptr;
}

}  // namespace

ZGLSpriteMovie* PLMovieSpriteClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLSpriteMovie>(ctx, self,
                                                    u"this が MovieSprite ではありません");
}

void PLMovieSpriteClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Sprite");
}

void PLMovieSpriteClass::DeclareMembers(PLContext* ctx) {
    // The template has no movie sprite of its own, so instances do not share one; MovieInit gives
    // each its own.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // Defined on the class object and not on the template, so scripts read it from MovieSprite
    // itself. It takes its value from the C++ constant, which keeps the two equal.
    NBX_IGNORE_STATUS(DefineIntegerMember(ctx, u"playDrawDirect", playDrawDirect, 0x400),
                      "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // Where one function serves several rows, the last column selects the operation: 0, 1 and 2
    // for stop, pause and restart, and a MovieQuestion for the value methods. Exchanging two of
    // these words still compiles but makes a script method do another one's work. Default values
    // in the parameter lists do not reach the functions, so each supplies its own for a missing
    // argument.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, MovieInit, nullptr, u""},
        {u"openMovieFile", 1, 0, MovieOpen, u"boolean", u"String path"},
        {u"closeMovieFile", 0, 0, MovieClose, u"boolean", u""},
        {u"playMovie", 1, 0, MoviePlay, u"boolean", u"long nFlags = 0"},
        {u"stopMovie", 0, 0, MovieControl, u"boolean", u"", 0},
        {u"setMovieLoop", 3, 0, MovieSetLoop, u"boolean",
         u"boolean flagLoop = true, long nStart = -1, long nEnd = -1"},
        {u"pauseMovie", 0, 0, MovieControl, u"boolean", u"", 1},
        {u"restartMovie", 0, 0, MovieControl, u"boolean", u"", 2},
        {u"getVolume", 2, kConstMethod, MovieGetVolume, u"boolean",
         u"float[] pVolumes, int nChannels"},
        {u"setVolume", 2, 0, MovieSetVolume, u"boolean", u"float[] pVolumes, int nChannels"},
        {u"setVolumeLine", 1, 0, MovieSetVolumeLine, u"boolean", u"int iLine"},
        {u"isMoviePlaying", 0, kConstMethod, MovieAsk, u"boolean", u"", kPlaying},
        {u"isMoviePaused", 0, kConstMethod, MovieAsk, u"boolean", u"", kPaused},
        {u"getMovieFrequency", 0, kConstMethod, MovieAsk, u"int", u"", kFrequency},
        {u"getMovieLength", 0, kConstMethod, MovieAsk, u"long", u"", kLength},
        {u"getMoviePosition", 0, kConstMethod, MovieAsk, u"long", u"", kPosition},
        {u"seekMovie", 1, 0, MovieSeek, nullptr, u"long nPos"},
        {u"getMovieSize", 0, kConstMethod, MovieGetSize, u"Size", u""},
        {u"hasEndedOfDuration", 0, kConstMethod, MovieAsk, u"boolean", u"", kEnded},
        {u"resetEndOfDuration", 0, kConstMethod, MovieResetEnd, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
