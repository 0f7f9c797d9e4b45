/*
 * Manages an OpenGL frame buffer object, the target that lets drawing go into images. Attach
 * creates the object when first needed, binds it, connects colour and depth images and carries out
 * clears that were put off; SetColorTargets can then add further colour images, and Unbind takes
 * everything off again. The object belongs to the context that was current when it was made and is
 * released with that context or with its owner. Release may be reached from two threads, so the
 * name changes hands under the process lock and is deleted by a posted destroyer.
 */
#include "render3d/opengl/gl_frame_buffer.h"

#include "render3d/opengl/gl_context.h"
#include "render3d/opengl/gl_entry_points.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

using Resource = ZGLOpenGLTextureBuffer::GLResource;

namespace {

void PrintStatus(GLenum status) {
    SSystem::DebugPrint("glCheckFramebufferStatus(GL_FRAMEBUFFER) => %08X\n",
                        static_cast<unsigned>(status));
}

// Reports on whichever frame buffer is bound at the time, so the one in question must be bound
// first.
GLenum CheckStatus() {
    const GLenum status = zglEntryPoints.glCheckFramebufferStatus(GL_FRAMEBUFFER);
    zglCheckOpenGLError("glCheckFramebufferStatus(GL_FRAMEBUFFER)");
    return status;
}

// Attaching render buffer 0 detaches whatever the point holds, a texture as well as a render
// buffer.
void EmptyPoint(GLenum point) {
    zglEntryPoints.glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, 0);
    zglCheckOpenGLError("glFramebufferRenderbuffer(GL_FRAMEBUFFER,,GL_RENDERBUFFER,0)");
}

void DrawColourZeroOnly() {
    static const GLenum kColourZero = GL_COLOR_ATTACHMENT0;
    zglEntryPoints.glDrawBuffers(1, &kColourZero);
    zglCheckOpenGLError("glDrawBuffers(1)");
}

}  // namespace

// Deletes the name taken by Release; OpenGL needs the owning context to be current when this runs.
NBXError ZGLOpenGLFrameBuffer::FrameBufferDestroyer::Run() {
    zglEntryPoints.glDeleteFramebuffers(1, &name);
    zglCheckOpenGLError("glDeleteFramebuffers(1)");
    return NBX_SUCCESS;
}

// Release comes first because it still needs `device` to find the context for the destroyer.
ZGLOpenGLFrameBuffer::~ZGLOpenGLFrameBuffer() {
    Release();
    device.Detach();
}

// Calling it again once a name exists changes nothing. Frame buffer objects are not shared between
// contexts, so the current one is remembered and asked to give notice when it goes.
NBXError ZGLOpenGLFrameBuffer::Create() {
    if (name)
        return NBX_SUCCESS;
    if (!zglEntryPoints.hasFramebufferObjects)
        return NBX_FAILURE;
    GLuint made = 0;
    zglEntryPoints.glGenFramebuffers(1, &made);
    if (!zglCheckOpenGLError("glGenFramebuffers(1)") || !made)
        return NBX_FAILURE;
    name = made;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    device = context;
    if (context)
        context->AddNotify(this);
    return NBX_SUCCESS;
}

void ZGLOpenGLFrameBuffer::Release() {
    if (!zglEntryPoints.hasFramebufferObjects)
        return;
    // The name is taken under the lock: the context going on another
    // thread releases the frame buffer too, and only one of the two posts.
    GLuint taken = 0;
    // Declared outside the locked block so that the context stays pinned until the destroyer has
    // been posted, which happens after the lock is let go.
    ZGLOpenGLContext::Pin context;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (!name)
            return;
        taken = name;
        name = 0;
        Unlink();
        context = ZGLOpenGLContext::PinTarget(device);
    }
    zglPostDestroyer(new FrameBufferDestroyer(taken), context.Get());
}

// Notices about other devices are ignored. After a release `name` is 0, so a later Attach can
// create a new object.
void ZGLOpenGLFrameBuffer::OnDeviceRelease(S3DRenderDevice* released) {
    if (released != device.GetTarget())
        return;
    Release();
    released->RemoveNotify(this);
}

// A render buffer is preferred when the resource has both kinds. Complete relies on this: it adds
// a render buffer to a resource and attaches it again through here. A null or empty resource
// clears the point.
void ZGLOpenGLFrameBuffer::AttachResource(Resource* resource, GLenum point, GLenum textureTarget) {
    const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
    if (resource && resource->renderBuffer) {
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER,
                                     resource->renderBuffer);
        zglCheckOpenGLError("glFramebufferRenderbuffer(GL_FRAMEBUFFER,,GL_RENDERBUFFER)");
    } else if (resource && resource->texture) {
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, point, textureTarget, resource->texture, 0);
        zglCheckOpenGLError("glFramebufferTexture2D(GL_FRAMEBUFFER,,GL_TEXTURE_2D)");
    } else {
        EmptyPoint(point);
    }
}

// Counts from the first extra point, so index 0 is GL_COLOR_ATTACHMENT1 and the main colour image
// is never touched.
void ZGLOpenGLFrameBuffer::EmptyExtraPoints(u32 first, u32 end) {
    for (u32 i = first; i < end; ++i)
        EmptyPoint(GL_COLOR_ATTACHMENT1 + i);
}

// Tries the depth image first, then the colour image, and checks again after each change so that
// no more is replaced than needed. An image with a render buffer already, or without a root to
// make one from, is passed over. Failure is printed, not returned.
void ZGLOpenGLFrameBuffer::Complete(Resource* colour, Resource* depth) {
    GLenum status = CheckStatus();
    if (status == GL_FRAMEBUFFER_COMPLETE)
        return;
    PrintStatus(status);
    // Render buffers where the textures would not do.
    ZGLImageBuffer* depthRoot = depth ? depth->owner->GetLastRoot() : nullptr;
    if (depth && !depth->renderBuffer && depthRoot) {
        SSystem::DebugPrint("re-create OpenGL renderbuffer for depth.\n");
        depth->CreateRenderBuffer(depthRoot);
        AttachResource(depth, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D);
        status = CheckStatus();
        if (status == GL_FRAMEBUFFER_COMPLETE)
            return;
        PrintStatus(status);
    }
    ZGLImageBuffer* colourRoot = colour ? colour->owner->GetLastRoot() : nullptr;
    if (colour && !colour->renderBuffer && colourRoot) {
        SSystem::DebugPrint("re-create OpenGL renderbuffer for color.\n");
        colour->CreateRenderBuffer(colourRoot);
        AttachResource(colour, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D);
        status = CheckStatus();
        if (status != GL_FRAMEBUFFER_COMPLETE)
            PrintStatus(status);
    }
}

void ZGLOpenGLFrameBuffer::Attach(ZGLOpenGLTextureBuffer* colour, ZGLOpenGLTextureBuffer* depth) {
    if (!zglEntryPoints.hasFramebufferObjects)
        return;
    if (!name && (Create() != NBX_SUCCESS || !name))
        return;
    ZGLOpenGLContext* context = device.Get();
    if (!context)
        return;
    // The attach calls below act on the bound frame buffer, so binding has to come first.
    context->BindFrameBuffer(this);
    Resource* colourResource = colour ? colour->GetResource(context) : nullptr;
    Resource* depthResource = depth ? depth->GetResource(context) : nullptr;
    AttachResource(colourResource, GL_COLOR_ATTACHMENT0,
                   colour ? colour->GetAttachTarget() : GL_TEXTURE_2D);
    AttachResource(depthResource, GL_DEPTH_ATTACHMENT,
                   depth ? depth->GetAttachTarget() : GL_TEXTURE_2D);
    // A frame buffer with nothing attached would be reported as incomplete, so the check is left
    // out when both images are absent, as in the call from Unbind.
    if (colourResource || depthResource)
        Complete(colourResource, depthResource);

    if (zglEntryPoints.hasDrawBuffers)
        DrawColourZeroOnly();
    if (drawBuffers.GetLength()) {
        EmptyExtraPoints(0, drawBuffers.GetLength());
        drawBuffers.RemoveAll();
    }
    context->UseProgram(context->GetCurrentProgram());

    // Fills recorded while OpenGL did not draw the images.
    GLbitfield mask = 0;
    {
        // The pending flags are read and cleared under the lock, so a recorded fill is carried out
        // once. The clear itself follows outside it, with both images in one call.
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (colourResource && colourResource->fillPending) {
            const u32 c = colourResource->fillColour;
            constexpr float kByte = 0.003921569f;
            // The fill word has alpha in the top byte, then red, green, blue, and kByte is about 1
            // / 255. 0x80FF0000 gives red 1 and alpha 0.502.
            glClearColor(static_cast<float>((c >> 16) & 0xFF) * kByte,
                         static_cast<float>((c >> 8) & 0xFF) * kByte,
                         static_cast<float>(c & 0xFF) * kByte,
                         static_cast<float>((c >> 24) & 0xFF) * kByte);
            zglCheckOpenGLError("glClearColor");
            colourResource->fillPending = 0;
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (depthResource && depthResource->fillPending) {
            // glClear obeys the depth mask; with writing off the depth image would keep its old
            // content.
            glDepthMask(GL_TRUE);
            zglCheckOpenGLError("glDepthMask(GL_TRUE)");
            depthResource->fillPending = 0;
            mask |= GL_DEPTH_BUFFER_BIT;
        }
    }
    if (mask) {
        glClear(mask);
        zglCheckOpenGLError("glClear");
    }
}

// Expects an earlier Attach, which sets `device` and binds the frame buffer. The main colour image
// stays first in the list. With buffers A and null, A goes to GL_COLOR_ATTACHMENT1, point 2 is
// emptied and two draw buffers are enabled. A count of 0 leaves the main image alone.
void ZGLOpenGLFrameBuffer::SetColorTargets(ZGLOpenGLTextureBuffer* const* buffers, u32 count) {
    if (!zglEntryPoints.hasFramebufferObjects)
        return;
    ZGLOpenGLContext* context = device.Get();
    if (!context)
        return;
    const u32 oldLength = drawBuffers.GetLength();
    drawBuffers.RemoveAll();
    if (drawBuffers.Add(GL_COLOR_ATTACHMENT0) < 0)
        return;
    for (u32 i = 0; i < count; ++i) {
        const GLenum point = GL_COLOR_ATTACHMENT1 + i;
        ZGLOpenGLTextureBuffer* buffer = buffers ? buffers[i] : nullptr;
        Resource* resource = buffer ? buffer->GetResource(context) : nullptr;
        // An image is attached just when its point was also added to the list; if the list cannot
        // grow, the point is emptied instead.
        if (resource && drawBuffers.Add(point) >= 0)
            AttachResource(resource, point, buffer->GetAttachTarget());
        else
            EmptyPoint(point);
    }
    EmptyExtraPoints(count, oldLength);
    if (zglEntryPoints.hasDrawBuffers) {
        zglEntryPoints.glDrawBuffers(static_cast<GLsizei>(drawBuffers.GetLength()),
                                     drawBuffers.GetData());
        zglCheckOpenGLError("glDrawBuffers");
    }
}

void ZGLOpenGLFrameBuffer::Unbind() {
    if (!zglEntryPoints.hasFramebufferObjects || !zglEntryPoints.hasDrawBuffers)
        return;
    if (drawBuffers.GetLength()) {
        DrawColourZeroOnly();
        EmptyExtraPoints(0, drawBuffers.GetLength());
        drawBuffers.RemoveAll();
    }
    // Takes the images off so that the frame buffer no longer refers to them. The test on `name`
    // matters because Attach would otherwise create an object just to empty it.
    if (name)
        Attach(nullptr, nullptr);
    // Has to come last, since Attach binds this frame buffer again.
    if (ZGLOpenGLContext* context = zglGetCurrentOpenGLContext())
        context->BindFrameBuffer(nullptr);
}

}  // namespace ZerovaGL
