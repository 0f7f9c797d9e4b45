/*
 * Keeps an image's pixels in step with one texture or render buffer per OpenGL context. Change
 * notices only set flags and a dirty rectangle on each resource; CommitBuffer, called with a
 * context current, later makes the storage and sends the pixels by rectangle, by layer or as
 * mipmaps, with RGBA storage as the last resort. ReadBackBuffer carries drawn pixels the other
 * way. The resource list and its flags are guarded by ProcessCriticalSection, which these methods
 * take again while holding it, so it must be re-entrant. OpenGL names are deleted by a procedure
 * posted to their context.
 */
#include "render3d/opengl/gl_texture_buffer.h"

#include <algorithm>
#include <atomic>

#include "graphics/object/image_object.h"
#include "pixel/pixel_convert.h"
#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_pixel_rows.h"
#include "render3d/opengl/gl_resource_list.h"
#include "render3d/opengl/gl_view_state.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLTextureBuffer, ZerovaGL::ZGLImageBufferInterface);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLTextureBuffer::GLResource, SSystem::SObject);

namespace ZerovaGL {

using SSystem::DebugPrint;
using SSystem::ProcessCriticalSection;
using SSystem::SCriticalSectionLock;

namespace {

// The RGBA fallback is shared by every thread that commits textures.
std::atomic<bool> rgbaFallback{false};
// Successful uploads made since the fallback began; CountFallbackUpload sets it back to 0 when it
// ends the fallback.
std::atomic<u32> rgbaFallbackUploads{0};

// Counts one upload made in the fallback; after 128 the blue-first form is
// tried again. True when that happened.
bool CountFallbackUpload() {
    // fetch_add returns the count before the addition, so calls 1 to 127 leave here and the 128th
    // clears both the flag and the counter.
    if (rgbaFallbackUploads.fetch_add(1) + 1 <= 127)
        return false;
    rgbaFallback.store(false);
    rgbaFallbackUploads.store(0);
    return true;
}

// The formats a root is stored and sent in on `context`. Blue-first
// storage (GL_BGRA as the internal format) is asked for only where the
// context takes it: most drivers refuse it (GL_INVALID_VALUE), and RGBA
// storage holds the same blue-first pixels.
ZGLOpenGLTextureFormat StorageFormat(const ZGLImageBuffer* root, const ZGLOpenGLContext* context) {
    ZGLOpenGLTextureFormat format;
    NBX_IGNORE_STATUS(format.FromImageBuffer(root), "other colour types keep the defaults");
    // Only the storage format changes. The pixel format stays blue-first, so the upload still
    // describes the pixels as they lie in memory.
    if (format.internalFormat == GL_BGRA && context && !context->bgraStorage)
        format.internalFormat = GL_RGBA;
    return format;
}

// Climbs the parent links to the record that has none; a root is returned as it is. The record
// must not be null.
ZGLImageBuffer* RootOf(ZGLImageBuffer* record) {
    SCriticalSectionLock lock(ProcessCriticalSection);
    while (record->parent)
        record = record->parent;
    return record;
}

i32 PowerOfTwoAtLeast(i32 size) {
    // Sizes of 0 or less count as 1, 512 stays 512 and 640 becomes 1024. The 64-bit value keeps
    // the shift from overflowing for sizes above 2^30, whose result is then capped at 2^30.
    u64 p = 1;
    while (p < static_cast<u64>(std::max(size, 1)))
        p <<= 1;
    return static_cast<i32>(std::min<u64>(p, 0x40000000));
}

// The size of one layer: cube faces and 3D layers are stacked bands of the
// record, each frameWidth x frameHeight.
void LayerSize(const ZGLImageBuffer* record, u32 layers, i32& width, i32& height) {
    // Explicit frame sizes win. Otherwise the full width is used and the height is divided: a cube
    // image 384 lines high has six faces of 64. The lower bound of 1 prevents a division by zero.
    width = record->frameWidth > 0 ? record->frameWidth : record->width;
    height = record->frameHeight > 0 ? record->frameHeight
                                     : record->height / static_cast<i32>(std::max<u32>(layers, 1));
}

// A stack record over the pixels that describe a root (its own or those of
// its system-memory copy).
bool DescribeSource(ZGLImageBuffer* root, ZGLImageBuffer& source) {
    ZGLImageBufferInfo info;
    u8* pixels = zglGetReadablePixels(root, &info);
    if (!pixels)
        return false;
    source.InitFromInfo(info);
    source.pixels = pixels;
    // InitFromInfo works from the info alone, so the flags and frame sizes are taken from the
    // root; LayerSize reads the latter when this record is uploaded in layers.
    source.creationFlags = root->creationFlags;
    source.frameCount = root->frameCount;
    source.frameWidth = root->frameWidth;
    source.frameHeight = root->frameHeight;
    return true;
}

// Whether the pixel transfer of `format` reads and writes the buffer's
// pixels as they are laid out; prints why not.
bool TransferFits(const ZGLImageBuffer& buffer, const ZGLOpenGLTextureFormat& format) {
    // A line must be a whole number of pixels because OpenGL counts row lengths in pixels. Five
    // pixels of 4 bytes pass with lines of 20 or 24 bytes but not with 22. ZGLPixelRows divides by
    // the pixel size relying on this check.
    const u32 bytes = format.BytesPerPixel();
    if (bytes != 0 && static_cast<i32>(bytes) == buffer.pitchPixel && buffer.width > 0 &&
        buffer.height > 0 && buffer.pitchLine >= buffer.width * buffer.pitchPixel &&
        buffer.pitchLine % buffer.pitchPixel == 0)
        return true;
    DebugPrint("no texture transfer of %dx%d pixels of %d bytes (format %08X)\n", buffer.width,
               buffer.height, buffer.pitchPixel, buffer.format);
    return false;
}

}  // namespace

bool zglIsRGBAFallbackActive() {
    return rgbaFallback.load();
}

u32 zglGetRGBAFallbackCount() {
    return rgbaFallbackUploads.load();
}

void zglResetRGBAFallback() {
    rgbaFallback.store(false);
    rgbaFallbackUploads.store(0);
}

// ---- the resource ----

ZGLOpenGLTextureBuffer::GLResource::~GLResource() {
    // Leaves the context's notify list before anything else, so that the context cannot call a
    // resource that is half destroyed.
    Unlink();
    if (texture || renderBuffer) {
        // Pinned: the context may be going on another thread.
        const ZGLOpenGLContext::Pin context = ZGLOpenGLContext::PinTarget(device);
        // Names can be deleted only where their context is current, so the work is posted. The
        // byte count goes along, and the context's total falls when the deletion has run.
        zglPostDestroyer(new TextureDestroyer(context.Get(), texture, renderBuffer, countedBytes),
                         context.Get());
    }
    texture = renderBuffer = 0;
    countedBytes = 0;
    // Deletes the whole tail of the list, one destructor calling the next. Whoever wants to delete
    // a single resource must clear its link first.
    delete nextResource;
    nextResource = nullptr;
    device.Detach();
}

void ZGLOpenGLTextureBuffer::GLResource::OnDeviceRelease(S3DRenderDevice*) {
    // Unlinking also sets nextResource to null. Without that, the deletion below would take the
    // resources of other contexts with it.
    zglUnlinkResource(owner->resources, this);
    delete this;
}

// Makes the name on the first call and then allocates storage without pixels, which Upload fills
// later. The context must be current. False can mean that only the storage failed: the name then
// stays in `texture`.
bool ZGLOpenGLTextureBuffer::GLResource::CreateTexture(ZGLImageBuffer* root) {
    if (!texture) {
        glGenTextures(1, &texture);
        if (!zglCheckOpenGLError("glGenTextures(1)")) {
            texture = 0;
            uploadPending = 1;
            return false;
        }
    }
    // CommitBuffer passes no root when mipmaps are wanted for a colour image, since building them
    // defines the storage of every level anyway.
    if (!root)
        return true;
    ZGLOpenGLContext* context = GetContext();
    const ZGLOpenGLTextureFormat format = StorageFormat(root, context);
    committed.Assign(*root);

    GLenum bindTarget = GL_TEXTURE_2D;
    // An ordinary texture is treated as a list of one face, so that the loop below serves both it
    // and the six faces of a cube.
    const GLenum* faces = &format.target;
    u32 faceCount = 1, layers = 1;
    i32 w = root->width, h = root->height;
    if (format.IsCubeFace()) {
        bindTarget = GL_TEXTURE_CUBE_MAP;
        faces = kCubeFaceTargets;
        faceCount = layers = 6;
        LayerSize(root, layers, w, h);
    } else if (format.target == GL_TEXTURE_3D) {
        bindTarget = GL_TEXTURE_3D;
        layers = static_cast<u32>(std::max(root->frameCount, 1));
        LayerSize(root, layers, w, h);
    }
    glBindTexture(bindTarget, texture);
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
    // Storage is rounded up where the context needs powers of two: 640 x 360 becomes 1024 x 512.
    // `committed` records that storage size, while the dirty rectangle further down keeps the
    // image's own size.
    if (!context || !context->nonPowerOf2) {
        w = PowerOfTwoAtLeast(w);
        h = PowerOfTwoAtLeast(h);
    }
    committed.width = w;
    committed.height = h;
    // Zero means that pixels are sent as they lie. Another value is the format UploadRectangle
    // must convert them to first.
    conversionFormat = 0;
    const u32 rgbaConversion = (committed.format & 0xFFFF0003) | 3;

    bool made = true;
    if (bindTarget == GL_TEXTURE_3D) {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        const GLsizei depth = static_cast<GLsizei>(layers);
        gl.glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(format.internalFormat), w, h, depth, 0,
                        format.pixelFormat, format.pixelType, nullptr);
        bool layerMade = zglCheckOpenGLError("glTexImage3D(GL_TEXTURE_3D)");
        // Three attempts: the wanted storage, then RGBA storage with the same pixel layout, then
        // RGBA for both. Only the last changes the layout of the data, so only it sets a
        // conversion format. Other than colour formats stop after the first.
        if (!layerMade && format.IsColorFormat()) {
            gl.glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, w, h, depth, 0, format.pixelFormat,
                            format.pixelType, nullptr);
            layerMade = zglCheckOpenGLError("glTexImage3D(GL_TEXTURE_3D,0,GL_RGBA)");
            if (!layerMade) {
                gl.glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA, w, h, depth, 0, GL_RGBA,
                                format.pixelType, nullptr);
                layerMade = zglCheckOpenGLError("glTexImage3D(GL_TEXTURE_3D,0,GL_RGBA,,,,GL_RGBA)");
                conversionFormat = rgbaConversion;
            }
        }
        made = layerMade;
    } else {
        for (u32 i = 0; i < faceCount; ++i) {
            glTexImage2D(faces[i], 0, static_cast<GLint>(format.internalFormat), w, h, 0,
                         format.pixelFormat, format.pixelType, nullptr);
            if (zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D)"))
                continue;
            // RGBA storage cannot stand in for a depth format, so this face fails; the loop still
            // goes on to the remaining ones.
            if (!format.IsColorFormat()) {
                made = false;
                continue;
            }
            glTexImage2D(faces[i], 0, GL_RGBA, w, h, 0, format.pixelFormat, format.pixelType,
                         nullptr);
            if (zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA)"))
                continue;
            glTexImage2D(faces[i], 0, GL_RGBA, w, h, 0, GL_RGBA, format.pixelType, nullptr);
            // One failed face makes the whole result false. The check stands before `made` so that
            // it runs for this face even after an earlier failure.
            made = zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA,,,,GL_RGBA)") && made;
            conversionFormat = rgbaConversion;
        }
    }

    // Needed for a texture with a single level: OpenGL's default minifying filter expects mipmaps,
    // and without them the texture would count as incomplete.
    glTexParameteri(bindTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_MIN_FILTER)");
    glTexParameteri(bindTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_MAG_FILTER)");
    glTexParameteri(bindTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_WRAP_S)");
    glTexParameteri(bindTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_WRAP_T)");
    glBindTexture(bindTarget, 0);
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D,0)");

    // Fresh storage has no defined content, so the whole image is marked for sending.
    dirty = {0, 0, root->width, root->height};
    uploadPending = 1;
    layerCount = layers;
    if (context) {
        // A 256 x 256 image of 32 bits counts 262144 bytes, a cube of that size six times as much.
        // The product is formed in 64 bits and capped to fit the 32-bit field.
        const u64 bytes = u64{committed.depth / 8} * layers * static_cast<u64>(w) * h;
        // The previous amount comes off first, so that storage made again for the same texture is
        // not counted twice.
        zglSubtractVideoBytes(context->textureBytes, countedBytes);
        countedBytes = static_cast<u32>(std::min<u64>(bytes, 0xFFFFFFFFu));
        zglAddVideoBytes(context->textureBytes, context->texturePeak, countedBytes);
    }
    return made;
}

// Does nothing when a render buffer exists already. A failure leaves `renderBuffer` at 0, which is
// how CommitBuffer recognises it.
void ZGLOpenGLTextureBuffer::GLResource::CreateRenderBuffer(ZGLImageBuffer* root) {
    if (renderBuffer || !root)
        return;
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    const ZGLOpenGLTextureFormat format = StorageFormat(root, GetContext());
    gl.glGenRenderbuffers(1, &renderBuffer);
    if (!zglCheckOpenGLError("glGenRenderbuffers(1)")) {
        renderBuffer = 0;
        uploadPending = 1;
        return;
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, renderBuffer);
    zglCheckOpenGLError("glBindRenderbuffer(GL_RENDERBUFFER)");
    ZGLOpenGLContext* context = GetContext();
    i32 w = root->width, h = root->height;
    if (!context || !context->nonPowerOf2) {
        w = PowerOfTwoAtLeast(w);
        h = PowerOfTwoAtLeast(h);
    }
    gl.glRenderbufferStorage(GL_RENDERBUFFER, format.internalFormat, w, h);
    bool made = zglCheckOpenGLError("glRenderbufferStorage");
    // The unsized depth format leaves the precision to the driver. If that is refused, 24 and then
    // 16 bits are asked for, at the image's own size instead of the rounded one.
    if (!made && format.internalFormat == GL_DEPTH_COMPONENT) {
        w = root->width;
        h = root->height;
        DebugPrint("try to create depth24 render-buffer.\n");
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        made = zglCheckOpenGLError("glRenderbufferStorage(,GL_DEPTH_COMPONENT24)");
        if (!made) {
            DebugPrint("try to create depth16 render-buffer.\n");
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
            made = zglCheckOpenGLError("glRenderbufferStorage(,GL_DEPTH_COMPONENT16)");
        }
    }
    gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
    zglCheckOpenGLError("glBindRenderbuffer(GL_RENDERBUFFER,0)");
    // A name without storage is given up at once; if it were kept, the test at the top would stop
    // every later attempt.
    if (!made) {
        gl.glDeleteRenderbuffers(1, &renderBuffer);
        zglCheckOpenGLError("glDeleteRenderbuffers(1)");
        renderBuffer = 0;
        uploadPending = 1;
        return;
    }
    // Written only on success, with the size that was really allocated after the fallbacks.
    committed.Assign(*root);
    committed.width = w;
    committed.height = h;
}

// Works on copies of the names, because the resource that held them is being destroyed when this
// is posted. A null context skips only the byte count.
NBXError ZGLOpenGLTextureBuffer::TextureDestroyer::Run() {
    if (texture) {
        glDeleteTextures(1, &texture);
        zglCheckOpenGLError("glDeleteTextures(1)");
    }
    if (renderBuffer) {
        zglEntryPoints.glDeleteRenderbuffers(1, &renderBuffer);
        zglCheckOpenGLError("glDeleteRenderbuffers(1)");
    }
    if (context)
        zglSubtractVideoBytes(context->textureBytes, byteCount);
    return NBX_SUCCESS;
}

// ---- the texture buffer ----

ZGLOpenGLTextureBuffer::~ZGLOpenGLTextureBuffer() {
    // The list is detached under the lock but deleted after the lock has been released. Deleting
    // the first resource deletes the rest through its links.
    delete zglTakeResources(resources);
}

NBXError ZGLOpenGLTextureBuffer::NotifyChanged(ZGLImageBuffer*, int colour) {
    SCriticalSectionLock lock(ProcessCriticalSection);
    for (GLResource* r = resources; r; r = r->nextResource) {
        // A fill replaces whatever was waiting to be uploaded, and NotifyModified in turn drops a
        // waiting fill: the later notice wins on each resource.
        r->fillPending = 1;
        r->uploadPending = 0;
        r->fillColour = static_cast<u32>(colour);
    }
    return NBX_SUCCESS;
}

NBXError ZGLOpenGLTextureBuffer::NotifyModified(ZGLImageBuffer* record, const Rect* rect) {
    const Rect whole = record ? Rect{0, 0, record->width, record->height} : Rect{};
    SCriticalSectionLock lock(ProcessCriticalSection);
    for (GLResource* r = resources; r; r = r->nextResource) {
        // With no upload waiting, the old rectangle has already been dealt with, so it is replaced
        // and not merged.
        if (!r->uploadPending) {
            r->uploadPending = 1;
            r->dirty = rect ? *rect : whole;
        } else if (rect) {
            // ZGLRect holds inclusive edges, hence the -1 here and the +1 on the way back. A
            // waiting {0, 0, 10, 10} and a new {20, 5, 10, 10} merge into {0, 0, 30, 15}, which
            // also covers the unchanged pixels between them.
            ZGLRect merged{r->dirty.x, r->dirty.y, r->dirty.x + r->dirty.w - 1,
                           r->dirty.y + r->dirty.h - 1};
            merged.Union({rect->x, rect->y, rect->x + rect->w - 1, rect->y + rect->h - 1});
            r->dirty = {merged.left, merged.top, merged.right - merged.left + 1,
                        merged.bottom - merged.top + 1};
        } else {
            r->dirty = whole;
        }
        r->fillPending = 0;
    }
    return NBX_SUCCESS;
}

NBXError ZGLOpenGLTextureBuffer::RequestMipmaps() {
    SCriticalSectionLock lock(ProcessCriticalSection);
    // No record is at hand: the last committed description gives the size.
    for (GLResource* r = resources; r; r = r->nextResource) {
        r->uploadPending = 1;
        r->dirty = {0, 0, r->committed.width, r->committed.height};
        r->fillPending = 0;
    }
    // Read by CommitBuffer and Upload, where it takes effect for colour formats only.
    mipmapsWanted = 1;
    return NBX_SUCCESS;
}

// The search and the insertion share one hold of the lock, so a context cannot end up with two
// resources. Null comes back without a context.
ZGLOpenGLTextureBuffer::GLResource* ZGLOpenGLTextureBuffer::GetResource(ZGLOpenGLContext* context) {
    return zglFindOrAddResource(resources, context, [this] { return new GLResource(this); });
}

void ZGLOpenGLTextureBuffer::Remember(ZGLImageBuffer* record) {
    ZGLImageBuffer* root = RootOf(record);
    SCriticalSectionLock lock(ProcessCriticalSection);
    lastBuffer = record;
    lastRoot = root;
    lastCreationFlags = record->creationFlags;
}

// Returns the plain 2D target until a record has been remembered. Afterwards it reads the
// remembered root, which must still exist.
GLenum ZGLOpenGLTextureBuffer::GetAttachTarget() const {
    SCriticalSectionLock lock(ProcessCriticalSection);
    if (!lastRoot)
        return GL_TEXTURE_2D;
    // The root's format has to be judged with the creation flags of the record last used, which
    // may be a part of that root. The probe brings the two together.
    ZGLImageBuffer probe;
    probe.format = lastRoot->format;
    probe.creationFlags = lastCreationFlags;
    ZGLOpenGLTextureFormat format;
    NBX_IGNORE_STATUS(format.FromImageBuffer(&probe), "the target is chosen either way");
    return format.target;
}

NBXError ZGLOpenGLTextureBuffer::CommitBuffer(ZGLImageBuffer* record) {
    if (!record)
        return NBX_FAILURE;
    // Done before the context is looked up, so that GetAttachTarget knows the image even when the
    // commit itself fails for want of a context.
    Remember(record);
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    if (!context)
        return NBX_FAILURE;
    // Held through creation and upload, so a notice from another thread waits and cannot change
    // the flags or the dirty rectangle halfway.
    SCriticalSectionLock lock(ProcessCriticalSection);
    GLResource* resource = GetResource(context);
    if (!resource)
        return NBX_FAILURE;
    bool failed = false;
    // A waiting fill is enough to get storage made, but it sends no pixels and its flag stays set.
    // With nothing waiting, the commit succeeds without an upload.
    if (resource->uploadPending || resource->fillPending) {
        const bool upload = resource->uploadPending != 0;
        // Cleared in advance, because the creation methods and a failed upload below set it again
        // when work remains.
        resource->uploadPending = 0;
        ZGLImageBuffer* root = RootOf(record);
        const ZGLOpenGLTextureFormat format = StorageFormat(root, context);
        bool created = false;
        if (!resource->texture && !resource->renderBuffer) {
            // A depth image without pixels needs no texture where the context cannot use depth
            // textures; it gets a render buffer to draw into. Everything else becomes a texture.
            if (!context->depthTexture && !format.IsColorFormat() && !root->pixels) {
                resource->CreateRenderBuffer(root);
                failed = !resource->renderBuffer;
            } else {
                failed = !resource->CreateTexture(mipmapsWanted && format.IsColorFormat() ? nullptr
                                                                                          : root);
                // The name is tested, not the result: storage may have failed while the name
                // exists, and the upload below can still define storage for it.
                created = resource->texture != 0;
            }
        }
        const bool both = resource->texture && resource->renderBuffer;
        // An image flagged as not writable is not uploaded, unless it has both a texture and a
        // render buffer and the two must be kept alike.
        if (upload && resource->texture &&
            (!(root->creationFlags & kImageCreateNoWritable) || both)) {
            // New storage asks for the whole image, which this upload sends.
            if (created)
                resource->uploadPending = 0;
            if (!Upload(resource, context, root, format, record)) {
                // The next commit tries again (and reports again).
                resource->uploadPending = 1;
                failed = true;
            }
        }
    }
    // The buffer mirrors the resource of the context that committed last, so these values can
    // change when another context commits the same image.
    committed.Assign(resource->committed);
    hasMipmaps = resource->hasMipmaps;
    texture = resource->texture;
    commitFailed = failed;
    return failed ? NBX_FAILURE : NBX_SUCCESS;
}

bool ZGLOpenGLTextureBuffer::Upload(GLResource* resource, ZGLOpenGLContext* context,
                                    ZGLImageBuffer* root, const ZGLOpenGLTextureFormat& format,
                                    ZGLImageBuffer* record) {
    ZGLImageBuffer source;
    if (!DescribeSource(root, source))
        return true;  // no pixels anywhere: nothing to send
    // Refused before OpenGL sees the pointer, since a wrong pixel size or line length would make
    // it read past the pixels.
    if (!TransferFits(source, format))
        return false;
    const bool cube = format.IsCubeFace();
    // A cube is bound as a whole although its faces are addressed by targets of their own during
    // the upload.
    const GLenum bindTarget = cube ? GL_TEXTURE_CUBE_MAP : format.target;
    glBindTexture(bindTarget, resource->texture);
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D)");
    // Assumes a single level until BuildMipmaps says otherwise.
    resource->hasMipmaps = 0;
    bool done;
    if ((mipmapsWanted || (root->creationFlags & kImageCreateMipmap)) && format.IsColorFormat()) {
        done = BuildMipmaps(resource, &source, format);
    } else {
        // Needed when a writable image without the depth flag holds z-buffer values while the
        // texture holds depth. The conversion belongs to the view state, so without one the values
        // go up unchanged.
        const bool convertDepth = format.internalFormat == GL_DEPTH_COMPONENT &&
                                  !(root->creationFlags & kImageCreateNoWritable) &&
                                  !(root->format & formatFlagDepth) && context->GetViewState();
        if (convertDepth)
            DebugPrint("convert Depth from ZBuffer in ZGLOpenGLTextureBuffer::CommitBuffer.\n");
        if (cube || format.target == GL_TEXTURE_3D)
            done = UploadLayers(resource, &source, format);
        else
            done = UploadRectangle(resource, context, &source, format, convertDepth);
    }
    // Only 2D colour textures have this last resort; for cubes, 3D textures and depth the failure
    // stands. The texture must still be bound here, since UploadRGBA does not bind it.
    if (!done && format.target == GL_TEXTURE_2D && format.IsColorFormat())
        done = UploadRGBA(resource, root, record, &source, format);
    glBindTexture(bindTarget, 0);
    zglCheckOpenGLError("glBindTexture(GL_TEXTURE_2D,0)");
    return done;
}

bool ZGLOpenGLTextureBuffer::UploadRectangle(GLResource* resource, ZGLOpenGLContext* context,
                                             ZGLImageBuffer* source,
                                             const ZGLOpenGLTextureFormat& format,
                                             bool convertDepth) {
    const i32 width = source->width, height = source->height;
    const Rect& d = resource->dirty;
    ZGLRect area{d.x, d.y, d.x + d.w - 1, d.y + d.h - 1};
    // A dirty rectangle wholly outside the image leaves nothing to send, which counts as success.
    if (!area.Intersect({0, 0, width - 1, height - 1}))
        return true;
    const i32 w = area.right - area.left + 1, h = area.bottom - area.top + 1;
    const u32 conversion = resource->conversionFormat;
    // Copying pays only for clearly small areas: less than half the width and less than a quarter
    // of the pixels. In a 1000 x 1000 image 400 x 500 qualifies, while 600 x 100 is too wide and
    // goes up as a band of full lines.
    const bool small = 2 * i64{w} < width && 4 * i64{w} * h < i64{width} * height;
    bool done;
    // Conversions need the scratch image whatever the size, because they must not change the
    // image's own pixels.
    if (small || (conversion && conversion != source->format) || convertDepth) {
        ZGLImageBuffer scratch;
        const u32 scratchFormat = conversion ? conversion : source->format;
        if (context->PrepareScratchImage(scratch, scratchFormat, source->depth, w, h) !=
            NBX_SUCCESS)
            return false;
        const Rect rect{area.left, area.top, w, h};
        // The target and storage stay those of the texture; only the description of the
        // transferred pixels follows the converted scratch image.
        ZGLOpenGLTextureFormat scratchTransfer = format;
        if (conversion) {
            NBX_IGNORE_STATUS(zglConvertImageBuffer(&scratch, source, 0, 0, &rect),
                              "the rectangle lies inside the source");
            ZGLOpenGLTextureFormat converted;
            NBX_IGNORE_STATUS(converted.FromImageBuffer(&scratch), "a red-first colour type");
            scratchTransfer.pixelFormat = converted.pixelFormat;
            scratchTransfer.pixelType = converted.pixelType;
        } else {
            NBX_IGNORE_STATUS(zglCopyImageBuffer(&scratch, source, 0, 0, &rect),
                              "the rectangle lies inside the source");
        }
        if (convertDepth)
            NBX_IGNORE_STATUS(context->GetViewState()->ConvertZBufferToDepth(&scratch),
                              "a float z-buffer is converted, other formats stay");
        ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, scratch);
        glTexSubImage2D(format.target, 0, area.left, area.top, w, h, scratchTransfer.pixelFormat,
                        scratchTransfer.pixelType, scratch.pixels);
        done = zglCheckOpenGLError("glTexSubImage2D(GL_TEXTURE_2D) - rect");
    } else {
        ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, *source);
        // The band starts at column 0 and takes full lines, so the source pointer only moves down
        // by `top` lines and nothing is copied.
        glTexSubImage2D(format.target, 0, 0, area.top, width, h, format.pixelFormat,
                        format.pixelType, source->pixels + i64{area.top} * source->pitchLine);
        done = zglCheckOpenGLError("glTexSubImage2D(GL_TEXTURE_2D) - band");
    }
    if (done)
        return true;
    // With the fallback active another blue-first attempt is skipped; the false result makes
    // Upload go on to UploadRGBA.
    if (format.internalFormat == GL_BGRA && rgbaFallback.load())
        return false;
    DebugPrint("glTexImage2D %dx%d in ZGLOpenGLTextureBuffer::CommitBuffer.\n", width, height);
    ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, *source);
    // A refused partial update can mean that the storage is missing or too small. This call
    // defines it anew at the image's size, and therefore has to send the whole image.
    glTexImage2D(format.target, 0, static_cast<GLint>(format.internalFormat), width, height, 0,
                 format.pixelFormat, format.pixelType, source->pixels);
    resource->committed.Assign(*source);
    return zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D)");
}

bool ZGLOpenGLTextureBuffer::UploadLayers(GLResource* resource, ZGLImageBuffer* source,
                                          const ZGLOpenGLTextureFormat& format) {
    const u32 layers = resource->layerCount;
    i32 layerWidth, layerHeight;
    LayerSize(source, layers, layerWidth, layerHeight);
    // Every band must lie inside the source, or the pointer computed below would run past its last
    // line. The product is formed in 64 bits so that it cannot overflow.
    if (layerWidth <= 0 || layerHeight <= 0 || layerWidth > source->width ||
        i64{layerHeight} * layers > source->height) {
        DebugPrint("no texture layers of %dx%d in a %dx%d image\n", layerWidth, layerHeight,
                   source->width, source->height);
        return false;
    }
    // The storage may be larger (powers of two): the layer's own pixels go up.
    const i32 w = std::min(layerWidth, resource->committed.width);
    const i32 h = std::min(layerHeight, resource->committed.height);
    // The first and last dirty lines, both inclusive, counted over the stacked bands and not
    // within one layer.
    const i64 top = resource->dirty.y, bottom = i64{resource->dirty.y} + resource->dirty.h - 1;
    const bool cube = format.IsCubeFace();
    ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, *source);
    bool done = true;
    for (u32 i = 0; i < layers; ++i) {
        const i64 first = i64{i} * layerHeight, last = first + layerHeight - 1;
        if (last < top || first > bottom)
            continue;
        const u8* pixels = source->pixels + first * source->pitchLine;
        if (cube) {
            glTexSubImage2D(kCubeFaceTargets[i], 0, 0, 0, w, h, format.pixelFormat,
                            format.pixelType, pixels);
            zglCheckOpenGLError("glTexSubImage2D(GL_TEXTURE_CUBE_MAP_*)");
        } else {
            // Layer by layer: a 2D upload is no way into a 3D texture.
            zglEntryPoints.glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, static_cast<GLint>(i), w, h, 1,
                                           format.pixelFormat, format.pixelType, pixels);
            done = zglCheckOpenGLError("glTexSubImage3D(GL_TEXTURE_3D)") && done;
        }
    }
    return done;
}

bool ZGLOpenGLTextureBuffer::BuildMipmaps(GLResource* resource, ZGLImageBuffer* source,
                                          const ZGLOpenGLTextureFormat& format) {
    resource->hasMipmaps = 1;
    const i32 width = source->width, height = source->height;
    DebugPrint("gluBuild2DMipmaps %dx%d in ZGLOpenGLTextureBuffer::CommitBuffer.\n", width, height);
    ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, *source);
    const bool blueFirst = format.internalFormat == GL_BGRA;
    bool built = false;
    // While the fallback is active, blue-first storage is not even tried and the RGBA call below
    // comes at once.
    if (!(blueFirst && rgbaFallback.load())) {
        // GLU may answer 0 while OpenGL refused the level: both must agree.
        const GLint result =
            gluBuild2DMipmaps(format.target, static_cast<GLint>(format.internalFormat), width,
                              height, format.pixelFormat, format.pixelType, source->pixels);
        built = zglCheckOpenGLError("gluBuild2DMipmaps(GL_TEXTURE_2D)") && result == 0;
        resource->committed.Assign(*source);
        if (built)
            return true;
    }
    // Other formats have no second form here; Upload decides what follows their failure.
    if (!blueFirst)
        return built;
    // Shared by the whole process: from here on other blue-first textures also skip their first
    // attempt, until enough fallback uploads have been counted.
    rgbaFallback.store(true);
    const GLint result = gluBuild2DMipmaps(format.target, GL_RGBA, width, height,
                                           format.pixelFormat, format.pixelType, source->pixels);
    if (!zglCheckOpenGLError("gluBuild2DMipmaps(GL_TEXTURE_2D,GL_RGBA)") || result != 0)
        return false;
    resource->committed.Assign(*source);
    if (CountFallbackUpload())
        resource->hasMipmaps = 0;
    return true;
}

// Expects the texture to be bound already. It replaces the storage with RGBA, first sending the
// pixels in their own layout and then, if that is refused, described as red-first.
bool ZGLOpenGLTextureBuffer::UploadRGBA(GLResource* resource, ZGLImageBuffer* root,
                                        ZGLImageBuffer* record, ZGLImageBuffer* source,
                                        const ZGLOpenGLTextureFormat& format) {
    const i32 width = source->width, height = source->height;
    DebugPrint("glTexImage2D GL_RGBA, %d, %d.\n", width, height);
    rgbaFallback.store(true);
    ZGLPixelRows rows(GL_UNPACK_ROW_LENGTH, GL_UNPACK_ALIGNMENT, *source);
    glTexImage2D(format.target, 0, GL_RGBA, width, height, 0, format.pixelFormat, format.pixelType,
                 source->pixels);
    resource->committed.Assign(*source);
    if (!zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA)")) {
        DebugPrint("try convert RGBA format and glTexImage2D.\n");
        // Swapping in place helps only when the upload reads the root's own pixels. The source
        // record points at the same memory, so the next call sends the swapped bytes.
        if ((root->format & formatTypeMask) == formatRGB && source->pixels == root->pixels) {
            // The image itself becomes red-first, and says so up to its root.
            NBX_IGNORE_STATUS(zglSwapImageBufferRedBlue(root), "a 32-bit blue-first root");
            SCriticalSectionLock lock(ProcessCriticalSection);
            for (ZGLImageBuffer* r = record; r && r != root; r = r->parent)
                r->format = root->format;
        }
        glTexImage2D(format.target, 0, GL_RGBA, width, height, 0, GL_RGBA, format.pixelType,
                     source->pixels);
        if (!zglCheckOpenGLError("glTexImage2D(GL_TEXTURE_2D,0,GL_RGBA,,,GL_RGBA)"))
            return false;
    }
    // Only successful uploads count towards the 128 after which blue-first storage is tried again.
    CountFallbackUpload();
    return true;
}

NBXError ZGLOpenGLTextureBuffer::ReadBackBuffer(ZGLImageBuffer* record, u32) {
    if (!record)
        return NBX_FAILURE;
    Remember(record);
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    // Without a context or pixels there is nothing to read and nowhere to put it, and this is
    // reported as success; only a null record fails.
    if (!context || !record->pixels)
        return NBX_SUCCESS;
    SCriticalSectionLock lock(ProcessCriticalSection);
    GLResource* resource = GetResource(context);
    if (!resource)
        return NBX_SUCCESS;
    ZGLImageBuffer* root = RootOf(record);
    resource->uploadPending = 0;
    const bool both = resource->texture && resource->renderBuffer;
    if (root->pixels && (!(root->creationFlags & kImageCreateNoReadable) || both))
        ReadBack(context, root);
    // When both exist, drawing goes to the render buffer, so the texture is out of date after the
    // reading. The next commit then sends the pixels just read.
    resource->uploadPending = both;
    return NBX_SUCCESS;
}

// Reads from the frame buffer that is bound for reading, starting at its origin, so the image has
// to be attached there when this is called.
void ZGLOpenGLTextureBuffer::ReadBack(ZGLOpenGLContext* context, ZGLImageBuffer* root) {
    ZGLOpenGLTextureFormat format;
    NBX_IGNORE_STATUS(format.FromImageBuffer(root), "other colour types keep the defaults");
    if (!TransferFits(*root, format))
        return;
    const i32 width = root->width, height = root->height;
    // No glFinish first: glReadPixels itself waits for the drawing it reads,
    // and the pixels are the same.
    bool done;
    {
        // The inner scope puts the packing values back before the second attempt sets them for the
        // scratch image.
        ZGLPixelRows rows(GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT, *root);
        glReadPixels(0, 0, width, height, format.pixelFormat, format.pixelType, root->pixels);
        done = zglCheckOpenGLError("glReadPixels");
    }
    // Some drivers refuse to deliver blue-first pixels. They are then read red-first into a
    // scratch image and converted into the root, which keeps its format.
    if (!done && format.pixelFormat == GL_BGRA) {
        DebugPrint("glReadPixels %dx%d with conversion BGRA format.\n", width, height);
        ZGLImageBuffer scratch;
        if (context->PrepareScratchImage(scratch, (root->format & 0xFFFF0003) | 3, root->depth,
                                         width, height) == NBX_SUCCESS) {
            ZGLPixelRows rows(GL_PACK_ROW_LENGTH, GL_PACK_ALIGNMENT, scratch);
            glReadPixels(0, 0, width, height, GL_RGBA, format.pixelType, scratch.pixels);
            if (zglCheckOpenGLError("glReadPixels,,,,GL_RGBA"))
                NBX_IGNORE_STATUS(zglConvertImageBuffer(root, &scratch, 0, 0, nullptr),
                                  "the same size and depth");
        }
    }
    // What was read is the whole root: its values become z-buffer values.
    if (format.internalFormat == GL_DEPTH_COMPONENT &&
        !(root->creationFlags & kImageCreateNoReadable) && !(root->format & formatFlagDepth) &&
        context->GetViewState())
        NBX_IGNORE_STATUS(context->GetViewState()->ConvertDepthToZBuffer(root),
                          "a float z-buffer is converted, other formats stay");
}

// ---- finding an image's texture ----

ZGLOpenGLTextureBuffer* zglGetOpenGLTexture(ZGLOpenGLContext* context, ZGLImageObject* image,
                                            Rect* rect) {
    if (!image)
        return nullptr;
    const u32 normalize = context && context->nonPowerOf2 ? ZGLImageObject::bufferNonPowerOf2 : 0;
    NBX_IGNORE_STATUS(image->NormalizeToTexture(normalize),
                      "an image that keeps its layout is used as it is");
    Rect place{};
    ZGLImageBufferInterface* found =
        image->FindBufferInterface(kInterfaceOpenGLTexture, &place, false);
    if (!found) {
        auto* created = new ZGLOpenGLTextureBuffer;
        if (!created)
            return nullptr;
        // If attaching fails, the new buffer is still held only here and has to be deleted.
        if (!image->AttachBufferInterface(created, true)) {
            delete created;
            return nullptr;
        }
        // Searched again, not used directly, because the search is what fills in the place of the
        // image within its texture.
        found = image->FindBufferInterface(kInterfaceOpenGLTexture, &place, false);
    }
    auto* texture = nbxCast<ZGLOpenGLTextureBuffer>(found);
    // Found means committed: a texture the context could not make or fill
    // is none to draw with or into.
    if (!texture || (context && texture->HasCommitFailed()))
        return nullptr;
    // Kept on the buffer as well as returned, so a later call for another part of the same texture
    // overwrites it.
    texture->viewRect = place;
    if (rect)
        *rect = place;
    return texture;
}

}  // namespace ZerovaGL
