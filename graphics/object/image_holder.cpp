/*
 * Passes image calls on to one wrapped object, which the holder either owns or merely points at.
 * While nothing is wrapped, queries answer with neutral values, operations report failure and
 * setters do nothing; only CreateBuffer and ReadImage make an owned multi-frame image on demand,
 * through EnsureWrapped. The pair wrapped and ownsWrapped decides who deletes the object, so the
 * two must change together.
 */
#include "graphics/object/image_holder.h"

#include "graphics/object/multi_image.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImage, ZerovaGL::ZGLImageObject);

namespace ZerovaGL {

ZGLImage::~ZGLImage() {
    // An attached object stays with its owner, so only one made by EnsureWrapped is deleted here.
    if (ownsWrapped)
        delete wrapped;
}

void ZGLImage::AttachImageObject(ZGLImageObject* object) {
    // Attaching the very object already owned must not delete it: it stays wrapped, but its
    // deletion becomes the caller's duty, because the flag is cleared below. Passing null empties
    // the holder.
    if (ownsWrapped && wrapped != object)
        delete wrapped;
    wrapped = object;
    ownsWrapped = false;
}

bool ZGLImage::EnsureWrapped() {
    // An object already wrapped is kept whatever its ownership, so ownsWrapped stays as it was.
    if (wrapped)
        return true;
    wrapped = new ZGLMultiImage();
    ownsWrapped = wrapped != nullptr;
    return ownsWrapped;
}

NBXError ZGLImage::ReadImage(SSystem::SFileInterface* stream, const char16_t* mime) {
    // The base class hands this holder itself to the decoders, so whatever they call on it comes
    // back through the overrides below and needs a wrapped object to land on. ReadImage is not
    // virtual: a call through a ZGLImageObject pointer goes straight to the base version and skips
    // this step.
    if (!EnsureWrapped())
        return NBX_FAILURE;
    return ZGLImageObject::ReadImage(stream, mime);
}

int ZGLImage::GetFrameCount() {
    return wrapped ? wrapped->GetFrameCount() : 0;
}
int ZGLImage::GetSequenceLength() {
    return wrapped ? wrapped->GetSequenceLength() : 0;
}
int ZGLImage::GetSequenceTable(i32* dst, int count) {
    return wrapped ? wrapped->GetSequenceTable(dst, count) : 0;
}
u64 ZGLImage::GetTotalTime() {
    return wrapped ? wrapped->GetTotalTime() : 0;
}
int ZGLImage::FrameFromMilliSec(u64 milliseconds) {
    return wrapped ? wrapped->FrameFromMilliSec(milliseconds) : 0;
}
NBXError ZGLImage::SelectFrame(int frame, int side) {
    return wrapped ? wrapped->SelectFrame(frame, side) : NBX_FAILURE;
}
int ZGLImage::GetSelectedFrame(int* side) {
    if (wrapped)
        return wrapped->GetSelectedFrame(side);
    // The side pointer is optional. With nothing wrapped, frame and side both become -1, so frame
    // 0 is not mistaken for a selection.
    if (side)
        *side = -1;
    return -1;
}
NBXError ZGLImage::GetImageInfo(ZGLImageBufferInfo* out) {
    return wrapped ? wrapped->GetImageInfo(out) : NBX_FAILURE;
}
int ZGLImage::GetPaletteTable(u32* dst, int count) {
    return wrapped ? wrapped->GetPaletteTable(dst, count) : 0;
}
// Lock and unlock each go to whatever is wrapped at that moment, so attaching another object in
// between would send the unlock to the wrong one.
u8* ZGLImage::LockBuffer(ZGLImageBufferInfo* out, u32 flags, const Rect* rect) {
    return wrapped ? wrapped->LockBuffer(out, flags, rect) : nullptr;
}
NBXError ZGLImage::FlushBuffer(u32 flags) {
    return wrapped ? wrapped->FlushBuffer(flags) : NBX_FAILURE;
}
NBXError ZGLImage::UnlockBuffer(u32 flags) {
    return wrapped ? wrapped->UnlockBuffer(flags) : NBX_FAILURE;
}
NBXError ZGLImage::ReadFrameBuffer(const ZGLImageBufferInfo* info, void* pixels, int frame,
                                   int side) {
    return wrapped ? wrapped->ReadFrameBuffer(info, pixels, frame, side) : NBX_FAILURE;
}
ZGLImageObject* ZGLImage::NewReference(const Rect* rect, int frame, int side) {
    return wrapped ? wrapped->NewReference(rect, frame, side) : nullptr;
}
NBXError ZGLImage::NormalizeToTexture(u32 flags) {
    return wrapped ? wrapped->NormalizeToTexture(flags) : NBX_FAILURE;
}
NBXError ZGLImage::NormalizeToMipmapTexture(u32 flags) {
    return wrapped ? wrapped->NormalizeToMipmapTexture(flags) : NBX_FAILURE;
}
NBXError ZGLImage::NormalizeToRenderTarget(u32 flags) {
    return wrapped ? wrapped->NormalizeToRenderTarget(flags) : NBX_FAILURE;
}
NBXError ZGLImage::CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int frames,
                                u64 duration) {
    // With an attached object the buffer is created inside that object, so others using it see the
    // change.
    if (!EnsureWrapped())
        return NBX_FAILURE;
    return wrapped->CreateBuffer(info, flags, frames, duration);
}
void ZGLImage::ReleaseBuffer() {
    if (wrapped)
        wrapped->ReleaseBuffer();
}
u32 ZGLImage::GetBufferFlags() {
    return wrapped ? wrapped->GetBufferFlags() : 0;
}
int ZGLImage::SetPaletteTable(const u32* src, int count) {
    return wrapped ? wrapped->SetPaletteTable(src, count) : 0;
}
// A setting made while the holder is empty is dropped, not kept for an image created later.
void ZGLImage::SetSequenceTable(const i32* src, int count) {
    if (wrapped)
        wrapped->SetSequenceTable(src, count);
}
void ZGLImage::SetImageOrigin(int x, int y) {
    if (wrapped)
        wrapped->SetImageOrigin(x, y);
}
void ZGLImage::SetAnimationDuration(i32 milliseconds) {
    if (wrapped)
        wrapped->SetAnimationDuration(milliseconds);
}
NBXError ZGLImage::NormalizeFormat(u32 format, u32 depth, u32 flags, int maxWidth, int maxHeight) {
    return wrapped ? wrapped->NormalizeFormat(format, depth, flags, maxWidth, maxHeight)
                   : NBX_FAILURE;
}
ZGLImageObject* ZGLImage::NewAnimationReference(Rect* rects, int count) {
    return wrapped ? wrapped->NewAnimationReference(rects, count) : nullptr;
}
ZGLImageObject* ZGLImage::GetRootImage(Rect* out, int frame) {
    if (wrapped)
        return wrapped->GetRootImage(out, frame);
    // Only the size is cleared; x and y keep the caller's values.
    if (out) {
        out->w = 0;
        out->h = 0;
    }
    return nullptr;
}
ZGLImageBufferInterface* ZGLImage::FindBufferInterface(u32 kind, Rect* out, bool thisRecordOnly) {
    return wrapped ? wrapped->FindBufferInterface(kind, out, thisRecordOnly) : nullptr;
}
bool ZGLImage::AttachBufferInterface(ZGLImageBufferInterface* iface, bool toRoot) {
    return wrapped ? wrapped->AttachBufferInterface(iface, toRoot) : false;
}
bool ZGLImage::DetachBufferInterface(ZGLImageBufferInterface* iface) {
    return wrapped ? wrapped->DetachBufferInterface(iface) : false;
}
NBXError ZGLImage::NotifyModified(const Rect* rect) {
    return wrapped ? wrapped->NotifyModified(rect) : NBX_FAILURE;
}
void ZGLImage::FlushImageObject() {
    if (wrapped)
        wrapped->FlushImageObject();
}
NBXError ZGLImage::ReadBackBufferInterface(u32 kind) {
    return wrapped ? wrapped->ReadBackBufferInterface(kind) : NBX_FAILURE;
}
NBXError ZGLImage::NotifyChanged(int parameter) {
    return wrapped ? wrapped->NotifyChanged(parameter) : NBX_FAILURE;
}

}  // namespace ZerovaGL
