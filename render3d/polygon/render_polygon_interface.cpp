// The polygon-device render context: devices, target, flags, projection,
// 2-D paint, Flush and the capacity record.
#include "render3d/polygon/render_polygon_interface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/object/image_object.h"
#include "raster/texture/image_texture.h"

namespace ZerovaGL {

// Draws 2-D fills and images at once through the device's image device, while 3-D meshes wait in a
// queue with a polygon device of its own until Flush renders them. AttachTargetImage locks the
// target and depth images and hands their descriptors to both devices; DetachTargetImage flushes,
// unlocks and leaves both without a target. In between, drawing sets marks (targetDrawn,
// depthDrawn, paintDrawn), from which Flush and ReleaseTargets decide what to tell the images.
// Flags, projection, depth range and ray tracing settings are mirrored to both devices so that
// queued and direct drawing agree. Pending meshes have to be flushed before the target changes,
// since they need its locked pixels.
const NBXClassInfo ZGLRenderPolygonInterface::classInfo = {
    "ZerovaGL::ZGLRenderPolygonInterface", &S3DRenderParameterContext::classInfo, nullptr};

namespace {

// What the context asks of the queue when it attaches it.
constexpr i32 kQueueStackHeapBytes = 1 << 20;
constexpr i32 kQueueListCapacity = 4096;
constexpr i32 kQueueThreadMode = 0;  // one thread per processor

// The depth value a cleared depth image holds.
constexpr u32 kClearedDepth = 0x7F000000;

// Paint flags and render flags the devices share with the context.
constexpr u64 kPaintSmooth = 0x10;
constexpr u64 kPaintFine = 0x20;
constexpr u32 kRenderGouraud = 2;
// Bits that pass unchanged between shadingFlags and the device's render flags. The Gouraud bit
// stays out because UpdateDeviceFlags derives it from the paint flags instead.
constexpr u32 kShadingBitsToDevice = 0x4 | 0x10 | 0x20 | 0x40;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The rounded value has to fit 32
// bits.
i32 RoundToInt(double v) {
    return static_cast<i32>(std::lround(v));
}

}  // namespace

bool ZGLRenderPolygonInterface::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderParameterContext::IsKindOf(record);
}

void* ZGLRenderPolygonInterface::DynamicCast(const NBXClassInfo* record) {
    // The caller gets a void pointer, so for this class's record it must cast it back to
    // ZGLPaintContextInterface and not to this class: with several bases the two addresses can
    // differ.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return S3DRenderParameterContext::DynamicCast(record);
}

// ownsDevice becomes true only with a non-null device, which lets the destructor call Destroy
// without a test. A null device is allowed; AttachDevice then leaves the context without one.
ZGLRenderPolygonInterface::ZGLRenderPolygonInterface(E3DPolygonDevice* polygonDevice,
                                                     bool ownsPolygonDevice)
    : ownsDevice(ownsPolygonDevice && polygonDevice) {
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 0, 1};
    queue.SetViewPoint(0.0, origin, ahead);
    AttachDevice(polygonDevice);
    // Only the transparent part of a frame is sorted.
    queue.sortFlags = 1;
}

// The images are unlocked before the device that draws into them can be destroyed. Projected
// textures belong to the context; the device does so only when ownership was passed to the
// constructor.
ZGLRenderPolygonInterface::~ZGLRenderPolygonInterface() {
    ReleaseTargets();
    for (u32 i = 0; i < projectedTextures.GetLength(); ++i)
        delete projectedTextures[i];
    if (ownsDevice)
        (void)device->entries.Destroy(device);
}

// Here state flows from the device into the context: projection, flags and any target it already
// has are read, not set. UpdateDeviceFlags is the way back. The locked-image descriptors stay
// null, as a target found here was not locked by this context.
void ZGLRenderPolygonInterface::AttachDevice(E3DPolygonDevice* polygonDevice) {
    device = polygonDevice;
    imageDevice = device ? device->entries.GetImageDevice(device) : nullptr;
    targetDescriptor = nullptr;
    depthDescriptor = nullptr;
    viewport = nullptr;
    if (!device)
        return;
    projection = *device->entries.GetProjection(device);
    screen.centerX = projection.centreX;
    screen.centerY = projection.centreY;
    screen.distance = projection.scale;
    baseCenterX = projection.centreX;
    screenScale = 1.0;
    const u32 paint = imageDevice->entries.GetPaintFlags(imageDevice);
    const u32 render = device->entries.GetRenderFlags(device);
    // Smooth painting counts as on if either the 2-D or the 3-D side has it on, so a device set up
    // for Gouraud shading alone also gives a smooth context.
    paintFlags = 0;
    if ((paint & kPaintSmooth) || (render & kRenderGouraud))
        paintFlags |= kPaintSmooth;
    if (paint & kPaintFine)
        paintFlags |= kPaintFine;
    shadingFlags = render & kShadingBitsToDevice;
    // The queue draws into the same target and depth image as the device. If the device has none
    // yet, the queue is attached later, by ReattachDevices or SetProjectionScreen.
    E3DTargetRecord current{};
    if (imageDevice->entries.GetTarget(imageDevice, &current) == 0 && current.target) {
        const ZGLRect clip{current.left, current.top, current.right, current.bottom};
        (void)queue.Attach(current.target, &clip, current.depthTarget, &projection,
                           kQueueStackHeapBytes, kQueueListCapacity, kQueueThreadMode);
    }
}

// Creates the queue's device on first use, so settings made before the first attachment have
// somewhere to go. It can return null, which callers have to test.
E3DPolygonDevice* ZGLRenderPolygonInterface::QueueDevice() {
    if (!queue.device)
        queue.device = e3dCreatePolygonDevice();
    return queue.device;
}

NBXError ZGLRenderPolygonInterface::GetViewPort(Rect* out) {
    E3DTargetRecord current{};
    if (!imageDevice || imageDevice->entries.GetTarget(imageDevice, &current) != 0 ||
        !current.target)
        return 1;
    // The target record's edges are inclusive, hence the + 1: left 0 and right 7 give a width of
    // 8. A null out makes the call a mere test for a target.
    if (out)
        *out = {current.left, current.top, current.right - current.left + 1,
                current.bottom - current.top + 1};
    return 0;
}

// Safe to call with nothing locked. The unlock mode reports whether pixels changed: an image that
// Flush has already reported, and that was not drawn on since, is unlocked as merely read. The
// devices still hold the old descriptors afterwards, so ReattachDevices has to follow where they
// stay in use.
void ZGLRenderPolygonInterface::ReleaseTargets() {
    // Drawn on in any way: the images learn of it when unlocked.
    const bool written = targetDrawn || paintDrawn;
    if (lockedTarget)
        (void)lockedTarget->UnlockBuffer(written ? ZGLImageObject::lockReadWrite
                                                 : ZGLImageObject::lockRead);
    if (lockedDepth)
        (void)lockedDepth->UnlockBuffer(depthDrawn ? ZGLImageObject::lockReadWrite
                                                   : ZGLImageObject::lockRead);
    lockedTarget = nullptr;
    lockedDepth = nullptr;
    targetDescriptor = nullptr;
    depthDescriptor = nullptr;
    viewport = nullptr;
    targetDrawn = depthDrawn = paintDrawn = paintFlagBit = 0;
}

namespace {

// Locks an image for the frame and describes its pixels; false when it
// cannot be locked.
bool LockAndDescribe(ZGLImageObject* image, E3DImageDescriptor* out) {
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, ZGLImageObject::lockReadWrite, nullptr);
    if (!pixels)
        return false;
    e3dDescribeImage(out, info, pixels, nullptr, 0);
    return true;
}

}  // namespace

// The order matters: flush and release the old target, lock the new images, then give the
// descriptors to the devices. A null target, or one that cannot be locked, leaves targetDescriptor
// null, and the devices are then left with no target.
NBXError ZGLRenderPolygonInterface::AttachTargetImage(ZGLImageObject* target,
                                                      ZGLImageObject* zbuffer, const Rect* view) {
    // Meshes wait for the target they were given for; a target still
    // attached is let go first, so locks never pile up.
    if (pending3D)
        (void)Flush();
    ReleaseTargets();
    if (target && LockAndDescribe(target, &targetImageDescriptor)) {
        lockedTarget = target;
        targetDescriptor = &targetImageDescriptor;
    }
    // A depth image is locked only beside a locked target, so depthDescriptor is never set on its
    // own.
    if (zbuffer && lockedTarget && LockAndDescribe(zbuffer, &depthImageDescriptor)) {
        lockedDepth = zbuffer;
        depthDescriptor = &depthImageDescriptor;
    }
    if (view) {
        // From position and size to inclusive edges: x = 2 and w = 4 give 2 to 5. Without a view,
        // viewport stays null as ReleaseTargets left it.
        clipRect = {view->x, view->y, view->x + view->w - 1, view->y + view->h - 1};
        viewport = &clipRect;
    }
    ReattachDevices();
    targetDrawn = depthDrawn = paintDrawn = paintFlagBit = 0;
    return S3DRenderParameterContext::AttachTargetImage(target, zbuffer, view);
}

void ZGLRenderPolygonInterface::ReattachDevices() {
    if (!device)
        return;
    // Without a locked target both devices are left with none, so nothing
    // draws into pictures that are no longer locked.
    (void)device->entries.AttachTarget(device, targetDescriptor, viewport, depthDescriptor,
                                       &projection);
    // With no target, only a queue device that already exists is detached; none is created for it.
    if (targetDescriptor) {
        (void)queue.Attach(targetDescriptor, viewport, depthDescriptor, &projection,
                           kQueueStackHeapBytes, kQueueListCapacity, kQueueThreadMode);
        // Attaching clears the devices' lights and the words of their view.
        RestoreDeviceState();
    } else if (queue.device) {
        (void)queue.device->entries.AttachTarget(queue.device, nullptr, nullptr, nullptr,
                                                 &projection);
    }
}

// Flush comes first because rendering needs the pixels still locked. ReattachDevices comes after
// the release, when it finds a null descriptor and so clears the target of both devices.
NBXError ZGLRenderPolygonInterface::DetachTargetImage() {
    if (pending3D)
        (void)Flush();
    ReleaseTargets();
    ReattachDevices();
    (void)S3DRenderParameterContext::DetachTargetImage();
    (void)ResetTransformation();
    return 0;
}

void ZGLRenderPolygonInterface::UpdateDeviceFlags() {
    if (!device)
        return;
    // Fine wins when both bits are set, and Gouraud shading goes only with the smooth mode. With
    // shadingFlags 0x14, paintFlags 0x10 gives render flags 0x16, while 0x30 gives mode 0x20 and
    // render flags 0x14.
    const u32 mode = (paintFlags & kPaintFine)     ? kPaintFine
                     : (paintFlags & kPaintSmooth) ? kPaintSmooth
                                                   : 0;
    const u32 render = (mode == kPaintSmooth ? kRenderGouraud : 0) |
                       (static_cast<u32>(shadingFlags) & kShadingBitsToDevice);
    (void)imageDevice->entries.SetPaintFlags(imageDevice, mode);
    device->entries.SetRenderFlags(device, render);
    // Queued meshes are drawn by the second device, so it needs the same render flags as the
    // first.
    if (E3DPolygonDevice* second = QueueDevice())
        second->entries.SetRenderFlags(second, render);
}

void ZGLRenderPolygonInterface::SetPaintFlags(u64 flags) {
    // The base class goes first because UpdateDeviceFlags works from the paintFlags and
    // shadingFlags members, not from the argument.
    S3DRenderParameterContext::SetPaintFlags(flags);
    UpdateDeviceFlags();
}

void ZGLRenderPolygonInterface::SetShadingFlag(u64 flags) {
    S3DRenderParameterContext::SetShadingFlag(flags);
    UpdateDeviceFlags();
}

NBXError ZGLRenderPolygonInterface::SetProjectionScreen(const S3DProjectionScreen* p,
                                                        double scale) {
    if (!p)
        return 3;
    // The scale stretches the distance but not the centre: distance 500 at scale 2 gives 1000.
    projection = {p->centerX, p->centerY, static_cast<float>(p->distance * scale)};
    if (device) {
        // The devices take a projection only along with a target, so the target is attached again:
        // the locked images if there are any, otherwise whatever the image device holds. With
        // neither, the stored projection waits for the next attachment.
        if (targetDescriptor) {
            ReattachDevices();
        } else {
            // What the 2-D part holds keeps its target under the new
            // projection.
            E3DTargetRecord current{};
            if (imageDevice->entries.GetTarget(imageDevice, &current) == 0 && current.target) {
                const ZGLRect clip{current.left, current.top, current.right, current.bottom};
                (void)device->entries.AttachTarget(device, current.target, &clip,
                                                   current.depthTarget, &projection);
                (void)queue.Attach(current.target, &clip, current.depthTarget, &projection,
                                   kQueueStackHeapBytes, kQueueListCapacity, kQueueThreadMode);
                RestoreDeviceState();  // attaching clears the devices' lights
            }
        }
    }
    return S3DRenderParameterContext::SetProjectionScreen(p, scale);
}

void ZGLRenderPolygonInterface::SetZClipRange(double nearZ, double farZ) {
    if (device)
        (void)device->entries.SetZClipRange(device, static_cast<float>(nearZ),
                                            static_cast<float>(farZ));
    // Set on the queue's device even when the context has no device, creating it if needed.
    if (E3DPolygonDevice* second = QueueDevice())
        (void)second->entries.SetZClipRange(second, static_cast<float>(nearZ),
                                            static_cast<float>(farZ));
    S3DRenderParameterContext::SetZClipRange(nearZ, farZ);
}

void ZGLRenderPolygonInterface::SetRayTracingParameter(const S3DRayTracingParameter* parameter) {
    if (!parameter)
        return;
    E3DRayTracingParameter words;
    // The two parameter types are separate declarations of the same words. The size check stops
    // the build if one of them grows, before the memcpy could read or write past the other.
    static_assert(sizeof(words) == sizeof(*parameter), "five words");
    std::memcpy(&words, parameter, sizeof(words));
    if (device)
        (void)device->entries.SetRayTracingParameter(device, &words);
    if (E3DPolygonDevice* second = QueueDevice()) {
        // The queue keeps its own copy only when its device accepted the parameters, so the two do
        // not disagree.
        if (second->entries.SetRayTracingParameter(second, &words) == 0) {
            queue.rayTracing = static_cast<i32>(words.flags);
            queue.rayTracingParameter = words;
        }
    }
    S3DRenderParameterContext::SetRayTracingParameter(parameter);
}

void ZGLRenderPolygonInterface::GetRenderingCapacity(S3DRenderingCapacity* out) {
    if (!out)
        return;
    *out = {};
    // A fixed answer; the device is not asked.
    out->features = 2;
    out->features2 = 0;
    const u32 values[8] = {275, 0, 0, 0x4000, 1, 0x10000, 0x10000, 3};
    for (int i = 0; i < 8; ++i)
        out->values[i] = values[i];
}

u32 ZGLRenderPolygonInterface::ModulateColour(u32 argb) const {
    if (!transformTop || transformTop->transparency == 0)
        return argb;
    // Transparency runs from 0 to 256 and is clamped so that the subtraction cannot wrap. All four
    // channels shrink, alpha included: at 128, 0xFF804020 becomes 0x7F402010, and at 256 the
    // result is 0.
    const u32 keep = 256 - std::min<u32>(transformTop->transparency, 256);
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((argb >> shift) & 0xFF) * keep) >> 8) << shift;
    return out;
}

u32 ZGLRenderPolygonInterface::BlendMode(u32 flags) const {
    // The upper half of paintFlags is tested on its own because callers pass only 32-bit flags,
    // from which it has been cut off.
    return ((paintFlags >> 32) == 0 && (flags & 0x88000000u) == 0) ? 1 : 0;
}

// Second half of each fill: runs what the device prepared and marks the target as painted, but
// only on success. paintFlagBit is only ever switched on here; ReleaseTargets and
// AttachTargetImage reset it.
NBXError ZGLRenderPolygonInterface::ExecuteFill(i32 prepared, i32 flags) {
    if (prepared != 0)
        return 0;  // nothing prepared: reported as done, nothing drawn
    if (imageDevice->entries.ExecutePaint(imageDevice) != 0)
        return 1;
    paintDrawn = 1;
    paintFlagBit |= (flags & 2) ? 1 : 0;
    return 0;
}

NBXError ZGLRenderPolygonInterface::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                  double z, i32 flags) {
    if (!imageDevice)
        return 1;
    const u32 f = static_cast<u32>(flags) | static_cast<u32>(paintFlags);
    // With this bit set, position and size are in 1/65536 pixel, so 0x28000 means 2.5.
    const bool fixed = (f & 0x40) != 0;
    ZGLAffine affine;
    // A transformation GetPaintAffine reports turns the rectangle into a four-cornered polygon.
    // Otherwise only the shift in a13 and a23 is applied and the fill stays a rectangle.
    if (GetPaintAffine(&affine)) {
        const double unit = fixed ? 65536.0 : 1.0;
        const double x0 = x / unit, x1 = (static_cast<double>(x) + width) / unit;
        const double y0 = y / unit, y1 = (static_cast<double>(y) + height) / unit;
        // Corners move back by 1/1024 so that an edge on a half pixel rounds down: 2.5 becomes
        // about 2.499 and lands on 2 instead of 3 when nothing else moves it.
        const float corners[8] = {
            static_cast<float>(x0 - 1.0 / 1024), static_cast<float>(y0 - 1.0 / 1024),
            static_cast<float>(x1 - 1.0 / 1024), static_cast<float>(y0 - 1.0 / 1024),
            static_cast<float>(x1 - 1.0 / 1024), static_cast<float>(y1 - 1.0 / 1024),
            static_cast<float>(x0 - 1.0 / 1024), static_cast<float>(y1 - 1.0 / 1024)};
        // argb goes on unchanged because FillPolygon applies the transparency itself; modulating
        // here too would apply it twice.
        return FillPolygon(corners, 4, argb, z, flags);
    }
    const u32 colour = ModulateColour(argb);
    const double tx = transformTop ? transformTop->affine.a13 : 0.0;
    const double ty = transformTop ? transformTop->affine.a23 : 0.0;
    ZGLRect rect;
    if (fixed) {
        const i64 sx = i64{x} + std::llround(tx * 65536.0);
        const i64 sy = i64{y} + std::llround(ty * 65536.0);
        // Turns fixed-point edges into inclusive pixels so that touching rectangles neither
        // overlap nor leave a gap. A start of 1.5 and a width of 2 give pixels 2 to 3, and a
        // neighbour starting at 3.5 begins at pixel 4. A fraction below 128/65536 counts as a
        // whole pixel position.
        rect = {static_cast<i32>((sx + 0xFF80) >> 16), static_cast<i32>((sy + 0xFF80) >> 16),
                static_cast<i32>((sx + width - 128) >> 16),
                static_cast<i32>((sy + height - 128) >> 16)};
    } else {
        // Sums are made in 64 bits so that the range check below sees the true edges. With x = 10,
        // width = 5 and a shift of 2.5, the shift rounds to 3 and pixels 13 to 17 are filled.
        const i64 left = i64{x} + RoundToInt(tx), top = i64{y} + RoundToInt(ty);
        const i64 right = left + width - 1, bottom = top + height - 1;
        // Outside the 32-bit plane nothing can be drawn.
        if (left < INT32_MIN || right > INT32_MAX || top < INT32_MIN || bottom > INT32_MAX)
            return 0;
        rect = {static_cast<i32>(left), static_cast<i32>(top), static_cast<i32>(right),
                static_cast<i32>(bottom)};
    }
    const i32 prepared =
        imageDevice->entries.PrepareFillRectangle(imageDevice, &rect, colour, 0, BlendMode(f));
    return ExecuteFill(prepared, flags);
}

NBXError ZGLRenderPolygonInterface::FillPolygon(const float* points, u32 count, u32 argb, double,
                                                i32 flags) {
    if (!points || count < 3)
        return 3;
    if (!imageDevice)
        return 1;
    const u32 f = static_cast<u32>(flags) | static_cast<u32>(paintFlags);
    const u32 colour = ModulateColour(argb);
    ZGLAffine affine;
    (void)CurrentAffine(&affine);
    // The limit is tested first, so 2 * count cannot wrap and neither array passes 2^31 bytes.
    // Both arrays are members reused by later calls, so their contents last only until the next
    // one.
    if (count > (1u << 28) || !floatPoints.SetLength(2 * count) || !integerPoints.SetLength(count))
        return 1;
    affine.TransformVectors(floatPoints.GetData(), points, count);
    for (u32 i = 0; i < count; ++i) {
        // The comparisons are negated on purpose: one with NaN is false, so NaN is rejected too.
        // The bound of 2.0e9 lies below 2^31, which keeps the rounded values within 32 bits.
        const float px = floatPoints[2 * i], py = floatPoints[2 * i + 1];
        // Points beyond the 32-bit plane (or not numbers) draw nothing.
        if (!(std::fabs(px) < 2.0e9f) || !(std::fabs(py) < 2.0e9f))
            return 0;
        integerPoints[i] = {static_cast<i32>(std::lround(px)), static_cast<i32>(std::lround(py))};
    }
    const i32 prepared = imageDevice->entries.PrepareFillPolygon(
        imageDevice, integerPoints.GetData(), count, colour, 0, BlendMode(f));
    return ExecuteFill(prepared, flags);
}

NBXError ZGLRenderPolygonInterface::FillClearTarget(u32 argb, u64 flags) {
    E3DTargetRecord current{};
    if (!imageDevice || imageDevice->entries.GetTarget(imageDevice, &current) != 0 ||
        !current.target)
        return 1;
    const ZGLRect clip{current.left, current.top, current.right, current.bottom};
    // Flags 0 clears both colour and depth; otherwise bit 1 selects colour and bit 2 depth. Only
    // the target's clip rectangle is touched.
    if (flags == 0 || (flags & 1)) {
        // The colour skips ModulateColour and the last argument is 0 rather than BlendMode's
        // answer, so the current transformation's transparency has no effect on a clear.
        if (imageDevice->entries.PrepareFillRectangle(imageDevice, &clip, argb, 0, 0) == 0)
            (void)imageDevice->entries.ExecutePaint(imageDevice);
        targetDrawn = 1;
    }
    if (current.depthTarget && current.depthTarget->pixels && (flags == 0 || (flags & 2))) {
        const E3DImageDescriptor& d = *current.depthTarget;
        // A temporary record over the depth image's own pixels, so zglFillImageBuffer fills them
        // in place. The pixel pitch is in bytes: a depth of 32 bits gives 4.
        ZGLImageBuffer record;
        record.format = d.format;
        record.depth = d.depth;
        record.width = d.width;
        record.height = d.height;
        record.pitchPixel = static_cast<i32>(d.depth / 8);
        record.pitchLine = d.pitch;
        record.pixels = d.pixels;
        const Rect area{clip.left, clip.top, clip.right - clip.left + 1,
                        clip.bottom - clip.top + 1};
        (void)zglFillImageBuffer(&record, &kClearedDepth, &area);
        depthDrawn = 1;
    }
    return 0;
}

NBXError ZGLRenderPolygonInterface::DrawImage(const ZGLPaintParameter* param,
                                              ZGLImageObject* source, const Rect* sourceClip) {
    if (!source)
        return 1;
    if (!imageDevice)
        return 1;
    const ZGLPaintParameter p = param ? *param : ZGLPaintParameter();
    ZGLImageBufferInfo info;
    u8* pixels = source->LockBuffer(&info, ZGLImageObject::lockRead, nullptr);
    if (!pixels)
        return 1;
    // Unlocks the source on every return from here on. It is made only after a successful lock, so
    // a failed one is not unlocked.
    ZGLImageLockHolder unlock(source, ZGLImageObject::lockRead);
    u32 palette[256] = {};
    u32 paletteEntries = 0;
    if (info.depth <= 8) {
        // At most 8 bits give at most 256 entries, which is what the array holds. A result of zero
        // or less means the image is described without a palette.
        const int got = source->GetPaletteTable(palette, 1 << info.depth);
        paletteEntries = got > 0 ? static_cast<u32>(got) : 0;
    }
    // The record points at this descriptor, so both locals have to live until ExecuteDrawImage has
    // run.
    E3DImageDescriptor image;
    E3DConvertedImage converted;
    if (E3DConvertedImage::Needed(info.depth)) {
        if (!converted.Convert(info, pixels, &image))
            return 1;
    } else {
        e3dDescribeImage(&image, info, pixels, paletteEntries ? palette : nullptr, paletteEntries);
    }

    E3DDrawImageParameters record{};
    record.drawFlags = p.nFlags;
    // Images with an alpha format are blended by default, unless the caller set one of the
    // 0x88000000 bits.
    if ((p.nFlags & 0x88000000u) == 0 && (info.format & formatFlagAlpha))
        record.drawFlags |= kE3DDrawAlphaBlend;
    i64 px = p.ptPaint.x, py = p.ptPaint.y;
    // The device is given 1/65536 pixel positions in either case: whole pixels are scaled, so 3
    // becomes 196608, and the flag is added to say so.
    if ((p.nFlags & kE3DDrawFixedPosition) == 0) {
        px *= 65536;
        py *= 65536;
        record.drawFlags |= kE3DDrawFixedPosition;
    }
    record.source = &image;
    u32 opacity = 256;
    if (p.nTransparency < 256) {
        const i64 h = std::max(p.nTransparency, 0);
        opacity = static_cast<u32>(h);
        if (transformTop) {
            const i64 t = std::min<u32>(transformTop->transparency, 256);
            // The kept shares multiply. With t = 128 and h = 128, each keeps half, and 256 - 128 *
            // 128 / 256 = 192 leaves a quarter. The value thus counts like a transparency, from 0
            // to 256.
            opacity = static_cast<u32>(256 - (256 - t) * (256 - h) / 256);
        }
    }
    record.opacity = opacity;
    record.zOrder = p.zOrder;
    record.colourParameter = p.rgbColorParam;
    ZGLRect clip;
    if (sourceClip) {
        // Inclusive edges again. clip is declared outside this block because the record keeps a
        // pointer to it until the image is drawn.
        clip = {sourceClip->x, sourceClip->y, sourceClip->x + sourceClip->w - 1,
                sourceClip->y + sourceClip->h - 1};
        record.sourceClip = &clip;
    }
    // The paint transformation after the parameter's own.
    ZGLAffine paint;
    (void)CurrentAffine(&paint);
    const ZGLAffine own = p.pAffine ? *p.pAffine : ZGLAffine{1, 0, 0, 1, 0, 0};
    // Matrix product that applies own first and paint second. If own shifts by 10 and paint
    // doubles and then shifts by 5, tx is 2 * 10 + 5 = 25.
    const double a = paint.a11 * own.a11 + paint.a12 * own.a21;
    const double b = paint.a21 * own.a11 + paint.a22 * own.a21;
    const double c = paint.a11 * own.a12 + paint.a12 * own.a22;
    const double d = paint.a21 * own.a12 + paint.a22 * own.a22;
    const double tx = paint.a11 * own.a13 + paint.a12 * own.a23 + paint.a13;
    const double ty = paint.a21 * own.a13 + paint.a22 * own.a23 + paint.a23;
    float linear[4] = {static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                       static_cast<float>(d)};
    // Within this tolerance of the identity the record carries no matrix, and the transformation
    // acts only through its shift.
    if (std::fabs(a - 1) > 1e-5 || std::fabs(b) > 1e-5 || std::fabs(c) > 1e-5 ||
        std::fabs(d - 1) > 1e-5)
        record.transform = linear;
    px += std::llround(tx * 65536.0);
    py += std::llround(ty * 65536.0);
    // A 32-bit value in 1/65536 pixel reaches from -32768 to just under 32768 pixels; beyond that
    // the casts below would lose bits.
    if (px < INT32_MIN || px > INT32_MAX || py < INT32_MIN || py > INT32_MAX)
        return 0;  // outside the plane: nothing to draw
    record.drawX = static_cast<i32>(px);
    record.drawY = static_cast<i32>(py);
    // The outline is in paint coordinates: it takes the paint
    // transformation as the position does.
    if (p.pVertices && p.countVertex) {
        if (p.countVertex > (1u << 28) || !floatPoints.SetLength(2 * p.countVertex))
            return 1;
        // Only paint is applied here, not the parameter's own matrix. The record points into
        // floatPoints, so nothing may resize that array before the draw.
        paint.TransformVectors(floatPoints.GetData(), p.pVertices, p.countVertex);
        record.vertexCount = p.countVertex;
        record.vertices = floatPoints.GetData();
    }
    // As in ExecuteFill, a draw the device does not prepare is reported as done; only a failed
    // execution returns an error.
    if (imageDevice->entries.PrepareDrawImage(imageDevice, &record) != 0)
        return 0;
    if (imageDevice->entries.ExecuteDrawImage(imageDevice) != 0)
        return 1;
    paintDrawn = 1;
    paintFlagBit |= (p.nFlags & 2) ? 1 : 0;
    return 0;
}

NBXError ZGLRenderPolygonInterface::Flush() {
    if (pending3D) {
        (void)queue.Render();
        (void)queue.Present(queue.device, false, 0);
        (void)queue.EndFrame();
        // Cleared once the frame has ended, so a second Flush does not render it again. Rendered
        // meshes count as drawing on both colour and depth.
        pending3D = 0;
        targetDrawn = depthDrawn = paintDrawn = paintFlagBit = 1;
    }
    // Tells the image of the changes but keeps it locked, so drawing can go on; the unlock is left
    // to ReleaseTargets. Without a locked image the marks stay set.
    if ((targetDrawn || paintDrawn) && lockedTarget) {
        (void)lockedTarget->FlushBuffer(ZGLImageObject::lockReadWrite);
        targetDrawn = 0;
        paintDrawn = 0;
    }
    if (depthDrawn && lockedDepth) {
        (void)lockedDepth->FlushBuffer(ZGLImageObject::lockReadWrite);
        depthDrawn = 0;
    }
    return 0;
}

}  // namespace ZerovaGL
