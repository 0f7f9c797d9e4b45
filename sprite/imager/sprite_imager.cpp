// The imager base and the animator, which steps a multi-frame image through
// its sequence in time.
#include "sprite/imager/sprite_imager.h"

#include <algorithm>

#include "runtime/memory/array.h"
#include "runtime/system/platform_utilities.h"
#include "sprite/core/sprite_stream.h"

// Steps an image through its frames as time passes and repaints the sprite when the position
// moves. Loading or attaching an image fetches its sequence table and resets the counters; OnTimer
// then turns elapsed time into steps, applies the loop range, and SetPosition maps the result to a
// frame on both the main and the left image. Attach must be called to put these images on a
// sprite.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSprite::Imager, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteAnimator, ZerovaGL::ZGLSprite::Imager);

namespace ZerovaGL {

void ZGLSprite::Imager::Attach(ZGLSprite*) {}
void ZGLSprite::Imager::OnTimer(ZGLSprite*, u32) {}

ZGLSpriteAnimator::~ZGLSpriteAnimator() = default;

void ZGLSpriteAnimator::TakeSequence() {
    sequence.clear();
    const int length = image ? image->GetSequenceLength() : 0;
    if (length > 0) {
        sequence.resize(static_cast<size_t>(length));
        const int got = image->GetSequenceTable(sequence.data(), length);
        // The count returned may be negative or differ from the length asked for, so the table is
        // cut to what was really delivered.
        sequence.resize(static_cast<size_t>(std::clamp(got, 0, length)));
    }
    // A negative loopCount runs without end, since OnTimer counts down only positive values and
    // stops at 0. A loopEnd of 0 stands for the full frame count.
    loopCount = -1;
    loopStart = 0;
    loopEnd = 0;
    position = 0;
    msecPeriod = 0;
    msecAccumulated = 0;
}

int ZGLSpriteAnimator::LoadImage(const char16_t* path) {
    auto* loaded = new ZGLImage;
    if (!loaded || !path)
        return 1;
    if (loaded->LoadImageFile(path, nullptr) != NBX_SUCCESS) {
        delete loaded;
        return 1;
    }
    // Nothing is replaced until the load has succeeded, which keeps the old image and counters on
    // failure.
    fileName = path;
    image.reset(loaded);
    leftImage.reset(loaded->NewReference(nullptr, -1, 1));
    TakeSequence();
    return 0;
}

void ZGLSpriteAnimator::AttachImage(ZGLImageObject* source, const Rect* clip) {
    fileName = SSystem::SString();
    if (!source) {
        leftImage.reset();
        image.reset();
        sequence.clear();
        loopCount = 0;
        return;
    }
    image.reset(source->NewReference(clip, -1, 0));
    leftImage.reset(source->NewReference(clip, -1, 1));
    TakeSequence();
}

void ZGLSpriteAnimator::SetPosition(i32 p) {
    // With the sequence {0, 2, 1} position 1 shows frame 2; a position outside the table is used
    // as the frame number itself.
    const i32 frame = p >= 0 && static_cast<size_t>(p) < sequence.size() ? sequence[p] : p;
    if (image)
        NBX_IGNORE_STATUS(image->SelectFrame(frame, 0), "a frame past the end is not shown");
    if (leftImage)
        NBX_IGNORE_STATUS(leftImage->SelectFrame(frame, 0), "a frame past the end is not shown");
    // Stores the sequence position, not the frame, because OnTimer counts its steps in positions.
    position = p;
}

void ZGLSpriteAnimator::OnTimer(ZGLSprite* sprite, u32 elapsed) {
    if (!image || loopCount == 0)
        return;
    // The period covers the whole run of n positions, not one frame; 0 takes the image's own total
    // time.
    const u32 period = msecPeriod ? msecPeriod : static_cast<u32>(image->GetTotalTime());
    if (period == 0)
        return;
    u32 n = static_cast<u32>(sequence.size());
    if (sequence.size() < 2)
        n = static_cast<u32>(std::max(image->GetFrameCount(), 0));
    if (n < 2)
        return;
    msecAccumulated += elapsed;
    // With period 1000, n = 10 and 250 accumulated this gives 2 steps; 200 is then taken off and
    // 50 carries over, so short ticks are not lost.
    const u32 steps = static_cast<u32>(u64{msecAccumulated} * n / period);
    if (steps == 0)
        return;
    u32 at = static_cast<u32>(position) + steps;
    msecAccumulated -= static_cast<u32>(u64{steps} * period / n);
    const i32 end = loopEnd ? loopEnd : static_cast<i32>(n);
    // The end is exclusive. From position 8 with 15 steps, loopStart 4 and end 10, at is 23, then
    // 13 after the first wrap; the range of 6 gives 2 more loops and leaves 1, so position 5 is
    // shown. A loopCount of 5 drops to 2.
    if (at >= static_cast<u32>(end)) {
        at -= static_cast<u32>(end);
        if (loopCount > 0)
            --loopCount;
        if (loopStart < end) {
            const u32 range = static_cast<u32>(end - loopStart);
            const u32 loops = at / range;
            at %= range;
            if (loopCount > 0)
                loopCount = static_cast<i32>(std::max<i64>(i64{loopCount} - loops, 0));
        }
        // When the loops run out the animation rests on the last position of the range, and later
        // ticks return early.
        at = loopCount == 0 ? static_cast<u32>(end - 1) : at + static_cast<u32>(loopStart);
    }
    SetPosition(static_cast<i32>(at));
    if (sprite)
        sprite->InvalidateInParent();
}

void ZGLSpriteAnimator::Attach(ZGLSprite* sprite) {
    // The animator keeps ownership of both images and passes plain pointers, which are null when
    // it has no image.
    if (sprite)
        sprite->SetImage(image.get(), leftImage.get());
}

ZGLObject* ZGLSpriteAnimator::Duplicate() {
    auto* copy = new ZGLSpriteAnimator;
    if (!copy)
        return nullptr;
    copy->fileName = fileName;
    copy->sequence = sequence;
    copy->loopCount = loopCount;
    copy->loopStart = loopStart;
    copy->loopEnd = loopEnd;
    copy->msecPeriod = msecPeriod;
    copy->msecAccumulated = msecAccumulated;
    if (image) {
        copy->image.reset(image->NewReference(nullptr, -1, 0));
        copy->leftImage.reset(image->NewReference(nullptr, -1, 1));
    }
    // Comes last because it needs the copied sequence and selects the frame on the new references.
    copy->SetPosition(position);
    return copy;
}

int ZGLSpriteAnimator::WriteObject(SSystem::SFileInterface* stream) {
    sprite_stream::Writer w(stream);
    w.String(fileName);
    w.I32(loopCount);
    w.I32(loopStart);
    w.I32(loopEnd);
    w.U32(msecPeriod);
    w.U32(msecAccumulated);
    w.I32(position);
    return w.Result();
}

int ZGLSpriteAnimator::ReadObject(SSystem::SFileInterface* stream) {
    sprite_stream::Reader r(stream);
    SSystem::SString name;
    r.String(name);
    if (!r.Ok())
        return 1;
    // A file that does not load is only reported, so the counters after it are still read. Loading
    // resets the counters, so the stored ones must be assigned afterwards.
    if (name.GetLength() != 0 && LoadImage(name.GetText()) != 0) {
        SSystem::SArray<unsigned char> ansi;
        const char* text = name.ToAnsi(ansi);
        SSystem::DebugPrint("failed to load image '%s'\n", text ? text : "");
    }
    const i32 count = r.I32();
    const i32 start = r.I32();
    const i32 end = r.I32();
    const u32 period = r.U32();
    const u32 accumulated = r.U32();
    const i32 at = r.I32();
    if (!r.Ok())
        return 1;
    loopCount = count;
    loopStart = start;
    loopEnd = end;
    msecPeriod = period;
    msecAccumulated = accumulated;
    position = at;
    return 0;
}

}  // namespace ZerovaGL
