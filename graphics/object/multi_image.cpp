/*
 * Keeps a list of image records as the frames of one animation or cube map, with the inherited
 * buffer standing for the selected one. Frames come from CreateBuffer or from another image
 * through ViewFramesOf, and SelectFrame then shares the chosen record or makes a view of one side
 * of it. Code that changes the frames ends by selecting again, because the buffer may otherwise
 * still refer to a record that has been replaced. Record references are counted by hand, so a
 * failed step has to release what it had already obtained.
 */
#include "graphics/object/multi_image.h"

#include <algorithm>

#include "pixel/image_buffer_interface.h"
#include "pixel/pixel_convert.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLMultiImage, ZerovaGL::ZGLSmartImage);

namespace ZerovaGL {

namespace {

// Goes one step up, not along a chain, with the process lock held so that both reads of parent see
// the same value. The result is borrowed: a caller that keeps it adds its own reference.
ZGLImageBuffer* RootOf(ZGLImageBuffer* record) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return record->parent ? record->parent : record;
}

// `count` views of bands of one new root of `info` stacked `count` high
// (cube faces get their face index); the root lives as long as its views.
NBXError MakeStack(const ZGLImageBufferInfo& info, u32 creationFlags, int count, bool faces,
                   SSystem::SPointerArray<ZGLImageBuffer>& out) {
    // The product is taken in 64 bits because the stacked height must fit a signed 32-bit field:
    // 32768 rows times 65536 frames is 2^31, one too many, and is refused.
    if (count <= 0 || info.height < 0 || i64{info.height} * count > 0x7FFFFFFF)
        return NBX_FAILURE;
    ZGLImageBufferInfo stacked = info;
    stacked.height = info.height * count;
    ZGLImageBuffer* root = zglCreateImageBuffer(&stacked, creationFlags);
    if (!root)
        return NBX_FAILURE;
    // The frame layout is written to the new record and to whatever lies above it, so it can be
    // read from the root as well as from the record returned.
    for (ZGLImageBuffer* r = root; r; r = r->parent) {
        r->frameCount = count;
        r->frameWidth = info.width;
        r->frameHeight = info.height;
    }
    NBXError result = NBX_SUCCESS;
    for (int i = 0; i < count && result == NBX_SUCCESS; ++i) {
        const Rect band = {0, i * info.height, info.width, info.height};
        ZGLImageBuffer* view = zglCreateImageBufferReference(root, &band, stereoRight);
        if (!view) {
            result = NBX_FAILURE;
            break;
        }
        // Only the first six views carry a face number; with a count of 8, views 6 and 7 are plain
        // bands.
        if (faces && i < 6)
            view->creationFlags |= static_cast<u64>(i) << kImageCreateFaceShift;
        if (out.Add(view) < 0) {
            (void)zglReleaseImageBuffer(view);
            result = NBX_FAILURE;
        }
    }
    (void)zglReleaseImageBuffer(root);
    // On failure everything in `out` is released, not just what was added here, so the caller must
    // pass an empty array.
    if (result != NBX_SUCCESS) {
        for (u32 i = 0; i < out.GetLength(); ++i)
            (void)zglReleaseImageBuffer(out[i]);
        out.RemoveAll();
    }
    return result;
}

}  // namespace

ZGLMultiImage::ZGLMultiImage(ZGLMultiImage& source, const Rect* rect, int side) {
    ViewFramesOf(source, rect, side);
}

// A null frame, or one whose view could not be made, is kept as a null entry, so that later frames
// keep the numbers the sequence refers to.
void ZGLMultiImage::ViewFramesOf(ZGLMultiImage& source, const Rect* rect, int side) {
    // Without this check ReleaseFrames would empty the very list that is about to be read.
    if (&source == this)
        return;
    ReplaceBuffer(nullptr);
    ReleaseFrames();
    sequence = source.sequence;
    totalTime = source.totalTime;
    for (u32 i = 0; i < source.frames.GetLength(); ++i) {
        ZGLImageBuffer* f = source.frames[i];
        ZGLImageBuffer* mine = nullptr;
        if (f) {
            // A view is needed only to narrow the frame, by rectangle or to one side; otherwise
            // both images hold the same record, with a reference each.
            if (rect || (side != stereoBoth && (f->format & formatFlagSideBySide))) {
                mine = zglCreateImageBufferReference(f, rect, side);
            } else {
                (void)zglAddRefImageBuffer(f);
                mine = f;
            }
        }
        if (frames.Add(mine) < 0 && mine)
            (void)zglReleaseImageBuffer(mine);
    }
    (void)SelectFrame(source.selectedFrame, side);
}

ZGLMultiImage::~ZGLMultiImage() {
    ReleaseFrames();
}

ZGLImageBuffer* ZGLMultiImage::GetFrame(int index) const {
    return index >= 0 && static_cast<u32>(index) < frames.GetLength() ? frames[index] : nullptr;
}

// The index must be in range. The slot gets the new record before the old one is let go, so the
// list does not point at a released record.
void ZGLMultiImage::ReplaceFrame(u32 index, ZGLImageBuffer* record) {
    ZGLImageBuffer* old = frames[index];
    frames[index] = record;
    if (old)
        LetGo(old);
}

void ZGLMultiImage::ReleaseFrames() {
    for (u32 i = 0; i < frames.GetLength(); ++i)
        if (frames[i])
            LetGo(frames[i]);
    frames.RemoveAll();
}

void ZGLMultiImage::Reselect() {
    (void)SelectFrame(selectedFrame, selectedSide);
}

// Copies no more than `count` entries and returns how many were written, which may be fewer than
// asked for.
int ZGLMultiImage::GetSequenceTable(i32* dst, int count) {
    if (!dst || count <= 0)
        return 0;
    const u32 n = std::min<u32>(static_cast<u32>(count), sequence.GetLength());
    for (u32 i = 0; i < n; ++i)
        dst[i] = sequence[i];
    return static_cast<int>(n);
}

// The old sequence goes first, so a null source or a count of 0 leaves none and time then maps
// straight to frames. Entries are not checked against the frame count; GetFrame answers null for a
// number out of range.
void ZGLMultiImage::SetSequenceTable(const i32* src, int count) {
    sequence.RemoveAll();
    if (!src || count <= 0 || !sequence.SetLength(static_cast<u32>(count)))
        return;
    for (int i = 0; i < count; ++i)
        sequence[static_cast<u32>(i)] = src[i];
}

// A negative duration is sign-extended: -1 becomes 2^64 - 1, which FrameFromMilliSec has to cope
// with.
void ZGLMultiImage::SetAnimationDuration(i32 milliseconds) {
    totalTime = static_cast<u64>(static_cast<i64>(milliseconds));
}

// Divides the duration evenly among the sequence entries, or among the frames when there is no
// sequence. With 4 frames and 1000 ms, t = 250 gives 4 * 250 / 1000 = 1.
int ZGLMultiImage::FrameFromMilliSec(u64 t) {
    if (totalTime == 0)
        return 0;
    // Times past the end stay on the last entry instead of wrapping round: with 4 frames and 1000
    // ms, t = 5000 becomes 999 and gives 3.
    if (t >= totalTime)
        t = totalTime - 1;
    const u64 n = sequence.GetLength() ? sequence.GetLength() : frames.GetLength();
    // In 128 bits: a duration set from a negative value is close to 2^64.
    const u64 index = static_cast<u64>(static_cast<unsigned __int128>(n) * t /
                                       static_cast<unsigned __int128>(totalTime));
    if (!sequence.GetLength())
        return static_cast<int>(index);
    return sequence[static_cast<u32>(std::min<u64>(index, n - 1))];
}

// A frame number out of range is not an error: the buffer becomes null, the number is remembered
// and success is returned. If the side view cannot be made, the previous buffer and selection stay
// as they were.
NBXError ZGLMultiImage::SelectFrame(int frame, int side) {
    ZGLImageBuffer* chosen = nullptr;
    if (ZGLImageBuffer* f = GetFrame(frame)) {
        if ((f->format & formatFlagSideBySide) && side != stereoRight) {
            chosen = zglCreateImageBufferReference(f, nullptr, side);
            if (!chosen)
                return NBX_FAILURE;
        } else {
            (void)zglAddRefImageBuffer(f);
            chosen = f;
        }
    }
    ReplaceBuffer(chosen);
    selectedFrame = frame;
    selectedSide = side;
    return NBX_SUCCESS;
}

int ZGLMultiImage::GetSelectedFrame(int* side) {
    if (side)
        *side = selectedSide;
    return selectedFrame;
}

// Reads one frame without touching the selection. The caller's memory is wrapped in a local
// record, so `pixels` must have room for everything `info` describes.
NBXError ZGLMultiImage::ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels, int frame,
                                        int side) {
    ZGLImageBuffer* f = GetFrame(frame);
    if (!f || !info || !pixels)
        return NBX_FAILURE;
    ZGLImageBuffer target;
    target.InitFromInfo(*info);
    target.pixels = static_cast<u8*>(pixels);
    ZGLImageBuffer* source = f;
    ZGLImageBuffer* half = nullptr;
    if (f->format & formatFlagSideBySide) {
        half = zglCreateImageBufferReference(f, nullptr, side);
        if (!half)
            return NBX_FAILURE;
        source = half;
    }
    NBXError result = zglCopyImageBuffer(&target, source, 0, 0, nullptr);
    // The plain copy is tried first; conversion is the fallback when the copy reports failure.
    if (result != NBX_SUCCESS)
        result = zglConvertImageBuffer(&target, source, 0, 0, nullptr);
    if (half)
        (void)zglReleaseImageBuffer(half);
    return result;
}

// A negative frame asks for a new image over all frames; any other number gives an image over that
// one frame, or null when there is none.
ZGLImageObject* ZGLMultiImage::NewReference(const Rect* rect, int frame, int side) {
    if (frame < 0)
        return new ZGLMultiImage(*this, rect, side);
    ZGLImageBuffer* f = GetFrame(frame);
    if (!f)
        return nullptr;
    return NewOver(zglCreateImageBufferReference(f, rect, side));
}

NBXError ZGLMultiImage::CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int count,
                                     u64 duration) {
    // Released before the arguments are checked, so a refused call also leaves the image empty.
    ReleaseBuffer();
    if (!info || count < 0 || count > kMaxFrames)
        return NBX_FAILURE;
    const u32 creation = zglCreationFlagsFromBufferFlags(flags);
    NBXError result = NBX_SUCCESS;
    if (flags & bufferCubeFaces) {
        // A cube map gets at least six faces even when fewer frames, or none, are asked for.
        result =
            MakeStack(*info, creation | kImageCreateCubeFaces, std::max(6, count), true, frames);
    } else if (flags & bufferFrameStrip) {
        if (count > 0)
            result = MakeStack(*info, creation | kImageCreateFrameStrip, count, false, frames);
    } else {
        for (int i = 0; i < count && result == NBX_SUCCESS; ++i) {
            ZGLImageBuffer* record = zglCreateImageBuffer(info, creation);
            if (!record || frames.Add(record) < 0) {
                if (record)
                    (void)zglReleaseImageBuffer(record);
                result = NBX_FAILURE;
            }
        }
    }
    // Drops the separate records made before the failure; MakeStack has already emptied the list
    // when it fails.
    if (result != NBX_SUCCESS) {
        ReleaseFrames();
        return result;
    }
    totalTime = duration;
    return SelectFrame(0, stereoRight);
}

void ZGLMultiImage::ReleaseBuffer() {
    ReplaceBuffer(nullptr);
    ReleaseFrames();
    sequence.RemoveAll();
    totalTime = 0;
}

NBXError ZGLMultiImage::NormalizeToTexture(u32 flags) {
    u32 f = (flags & 8) ? 0x05 : 0x03;
    if (flags & bufferCubeFaces)
        f |= kImageCreateCubeFaces;
    // The selection's own view must not hold a frame's root in place.
    ZGLImageBuffer* selected = GetFrame(selectedFrame);
    ReplaceBuffer(nullptr);
    // Whether the frames are stacked already is asked before normalising:
    // normalising with 0x200 records that bit on every frame it touches.
    bool stacked = false;
    for (u32 i = 0; i < frames.GetLength(); ++i)
        if (frames[i] && (frames[i]->creationFlags & kImageCreateCubeFaces))
            stacked = true;
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < frames.GetLength(); ++i) {
        ZGLImageBuffer* frame = frames[i];
        // Only records without a parent are normalised; views are passed over. One failure is
        // remembered but does not stop the rest.
        if (frame && !frame->parent && zglNormalizeImageBuffer(frame, f) != NBX_SUCCESS)
            result = NBX_FAILURE;
    }
    // Restacking is skipped when the frames are already cube faces, when no cube was asked for, or
    // when there is no selected frame to supply the size and format.
    if (stacked || !(flags & bufferCubeFaces) || !selected) {
        Reselect();
        return result;
    }
    // Restack the frames as the faces of one cube map.
    const int n = std::max(6, static_cast<int>(frames.GetLength()));
    ZGLImageBufferInfo info;
    info.Assign(*selected);
    u32 creation = f;
    if (!selected->pixels)
        creation |= 0x38;
    SSystem::SPointerArray<ZGLImageBuffer> faces;
    // The faces are built in a separate list, so a failure here leaves the existing frames in
    // place.
    if (MakeStack(info, creation, n, true, faces) != NBX_SUCCESS) {
        Reselect();
        return NBX_FAILURE;
    }
    for (u32 i = 0; i < faces.GetLength(); ++i) {
        // With 4 frames, faces 4 and 5 have no slot yet, so null entries are appended for
        // ReplaceFrame to fill.
        if (i >= frames.GetLength() && frames.Add(nullptr) < 0) {
            (void)zglReleaseImageBuffer(faces[i]);
            result = NBX_FAILURE;
            continue;
        }
        ZGLImageBuffer* old = frames[i];
        // The pixels must be copied before ReplaceFrame, which lets the old record go.
        if (old && old->pixels && faces[i]->pixels)
            (void)zglCopyImageBuffer(faces[i], old, 0, 0, nullptr);
        ReplaceFrame(i, faces[i]);
    }
    Reselect();
    return result;
}

NBXError ZGLMultiImage::NormalizeToMipmapTexture(u32 flags) {
    const u32 f = (flags & 8) ? 0x105 : 0x103;
    ReplaceBuffer(nullptr);
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < frames.GetLength(); ++i) {
        ZGLImageBuffer* frame = frames[i];
        if (!frame || frame->parent)
            continue;
        if (zglNormalizeImageBuffer(frame, f) != NBX_SUCCESS)
            result = NBX_FAILURE;
        (void)zglRequestImageBufferMipmaps(frame);
    }
    Reselect();
    return result;
}

// Unlike the texture variants, this also passes frames that are views to the normaliser.
NBXError ZGLMultiImage::NormalizeToRenderTarget(u32) {
    ReplaceBuffer(nullptr);
    NBXError result = NBX_SUCCESS;
    for (u32 i = 0; i < frames.GetLength(); ++i)
        if (frames[i] && zglNormalizeImageBuffer(frames[i], 0x03) != NBX_SUCCESS)
            result = NBX_FAILURE;
    Reselect();
    return result;
}

NBXError ZGLMultiImage::NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth,
                                        int maxHeight) {
    ZGLImageBuffer* first = GetFrame(0);
    NBXError result = NBX_SUCCESS;
    // PackFrames reads frame 0 for its size and default format, so packing needs that frame to
    // exist and have a positive size. Otherwise the frames are reformatted one by one.
    if ((flags & 1) && first && first->width > 0 && first->height > 0) {
        result = PackFrames(format, depth, maxWidth, maxHeight);
    } else {
        for (u32 i = 0; i < frames.GetLength(); ++i) {
            if (!frames[i])
                continue;
            ZGLImageBuffer* made = nullptr;
            if (zgl_detail::ReformatImageBuffer(frames[i], format, depth, flags, maxWidth,
                                                maxHeight, &made) != NBX_SUCCESS) {
                result = NBX_FAILURE;
                continue;
            }
            // Success with nothing made means that the frame stays as it is.
            if (made)
                ReplaceFrame(i, made);
        }
    }
    Reselect();
    return result;
}

// Works only if the first `count` frames all lie in one root. That is settled before `rects` is
// written, so a refused call leaves the caller's array untouched.
ZGLImageObject* ZGLMultiImage::NewAnimationReference(Rect* rects, int count) {
    if (count <= 0 || static_cast<u32>(count) > frames.GetLength())
        return nullptr;
    ZGLImageBuffer* root = nullptr;
    for (int i = 0; i < count; ++i) {
        ZGLImageBuffer* f = frames[static_cast<u32>(i)];
        if (!f)
            return nullptr;
        ZGLImageBuffer* r = RootOf(f);
        if (root && r != root)
            return nullptr;
        root = r;
    }
    for (int i = 0; i < count && rects; ++i) {
        bool isRoot = false;
        rects[i] = RectInRoot(frames[static_cast<u32>(i)], &isRoot);
    }
    (void)zglAddRefImageBuffer(root);
    return NewOver(root);
}

// A negative frame means the current buffer. This object is returned only when its buffer is
// itself the root; otherwise the object that stands for the root is returned.
ZGLImageObject* ZGLMultiImage::GetRootImage(Rect* out, int frame) {
    ZGLImageBuffer* record = frame < 0 ? buffer : GetFrame(frame);
    if (!record) {
        if (out)
            *out = Rect();
        return nullptr;
    }
    bool isRoot = false;
    const Rect r = RectInRoot(record, &isRoot);
    if (out)
        *out = r;
    if (isRoot && record == buffer)
        return this;
    return zgl_detail::RootImageOf(RootOf(record));
}

}  // namespace ZerovaGL
