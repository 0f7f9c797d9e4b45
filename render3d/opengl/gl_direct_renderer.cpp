// S3DOpenGLDirectlyRenderer: construction, targets, the frame, 2-D paint,
// program selection, stereo draw buffers and the capacity.
#include "render3d/opengl/gl_direct_renderer.h"

#include <algorithm>
#include <cstring>

#include "graphics/object/image_object.h"
#include "pixel/image_buffer_interface.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_texture_buffer.h"

namespace ZerovaGL {
namespace {

// These low bits are tested in the paint flags, while Byte2 and Byte3 pull the blend choice out of
// the upper half. No-depth-write counts only together with the depth test, and no-smoothing beats
// smoothing when both are set.
constexpr u32 kPaintDepthTest = 0x2;
constexpr u32 kPaintNoDepthWrite = 0x4;
constexpr u32 kPaintSmooth = 0x10;
constexpr u32 kPaintNoSmoothing = 0x20;
constexpr u32 kPaintOwnPolygon = 0x80;

// Bits 16 to 23: 0x00880000 gives 0x88, which SetBlend takes as a source factor of GL_SRC_ALPHA.
u32 Byte2(u32 flags) {
    return (flags >> 16) & 0xFF;
}
// Bits 24 to 31: 0x88000000 gives 0x88, which SetBlend takes as a plain copy.
u32 Byte3(u32 flags) {
    return (flags >> 24) & 0xFF;
}

// Capacity rounded up to whole blocks; false when it cannot be had.
template <class T>
bool Grow(SSystem::SArray<T>& array, u64 count, u64 block) {
    // The sum is done in 64 bits so that a large count cannot wrap before the limit is tested. A
    // count of 17 with blocks of 16 reserves 32 elements, yet the length becomes 17, so small
    // changes in count need no new block.
    const u64 rounded = (count + block - 1) / block * block;
    return rounded <= SSystem::kMaxArrayLength && array.Reserve(static_cast<u32>(rounded)) &&
           array.SetLength(static_cast<u32>(count));
}

E3DMatrix4 Identity4() {
    E3DMatrix4 m;
    m.Clear();
    for (int i = 0; i < 4; ++i)
        m.At(i, i) = 1.0f;
    return m;
}

}  // namespace

// The fixed state and the view are set up before a program is chosen, because SelectProgram may go
// on to write projection and switches into them. Of the bits it tests, 0x400 turns smoothing on
// and leaves the choice at defaultPrograms[0].
S3DOpenGLDirectlyRenderer::S3DOpenGLDirectlyRenderer() {
    fixedState.InitFixedState();
    viewState.Reset();
    shadingFlags = 0x400;
    // Off the context's thread there is nothing to select yet.
    if (zglGetCurrentOpenGLContext())
        SelectProgram(shadingFlags, 0);
}

S3DOpenGLDirectlyRenderer::~S3DOpenGLDirectlyRenderer() {
    frameBuffer.Release();
}

// ---- programs and projection ----

bool S3DOpenGLDirectlyRenderer::SelectProgram(u64 flags, u64 flags2) {
    // A custom program outranks the default ones whatever the flags say. With neither a custom
    // program nor a context, p stays null and the fixed state is used.
    ZGLOpenGLDefaultShader* p = customProgram;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    if (!p && context) {
        ZGLOpenGLShaderProgram* const* d = context->defaultPrograms;
        ZGLOpenGLShaderProgram* chosen;
        // Bits 0xC prefer entry 2 and bit 0x2 prefers entry 1, each falling back to what is
        // loaded. Flags 0x8 with entry 2 empty and entry 1 loaded picks entry 1. An empty or
        // differently typed entry turns into null at the cast, which leads to the fixed state.
        if (flags & 0xC)
            chosen = d[2] ? d[2] : d[1] ? d[1] : d[0];
        else if (flags & 0x2)
            chosen = d[1] ? d[1] : d[2] ? d[2] : d[0];
        else
            chosen = d[0];
        p = dynamic_cast<ZGLOpenGLDefaultShader*>(chosen);
    }
    bool changed = false;
    // The context is asked as well, since its bound program can differ from the one remembered
    // here. Testing currentProgram alone would then leave draws running with another program.
    if (p != currentProgram || (context && context->GetCurrentProgram() != p)) {
        UseProgram(p);
        UpdateProjection();
        // A newly bound program needs the scene's values again, so they are sent after the bind
        // and the projection. Entry 0 and 2-D mode are left out of the camera, light, environment
        // and border updates.
        if (p && context && p != context->defaultPrograms[0] && mode3D) {
            ApplyCamera();
            NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
            UpdateEnvironment();
            UpdateBorder();
        }
        changed = true;
    }
    // The switches are written on each call, even if the program stays the same, so a change of
    // flags such as 0x400 takes effect without a new bind.
    if (p) {
        p->textureSmoothing = (flags & 0x400) ? 1 : 0;
        p->noWriteZBuffer = (flags & 0x40000) ? 1 : 0;
        p->toonShading = (flags & 0x8) ? 1 : 0;
        p->offsetBorder = (flags & 0x80000) ? 1 : 0;
        p->surfaceOffset = (flags2 & 0x4) ? 1 : 0;
    } else {
        fixedState.lighting = (flags & 0x80) ? 1 : 0;
        fixedState.smoothing = (flags & 0x400) ? 1 : 0;
    }
    return changed;
}

// currentProgram changes first, so the rest of the renderer follows the new choice even if the
// bind fails. Null means the fixed pipeline: the unbind goes through the context when there is
// one, because SelectProgram compares against the program the context reports.
void S3DOpenGLDirectlyRenderer::UseProgram(ZGLOpenGLDefaultShader* program) {
    currentProgram = program;
    if (program) {
        NBX_IGNORE_STATUS(program->Activate(), "a program that cannot be bound draws nothing");
        return;
    }
    if (ZGLOpenGLContext* context = zglGetCurrentOpenGLContext()) {
        context->UseProgram(nullptr);
    } else if (zglEntryPoints.hasShaderPrograms) {
        zglEntryPoints.glUseProgram(0);
        zglCheckOpenGLError("glUseProgram");
    }
}

// In 2-D the clip range is symmetric about zero: a zClipFar of 1000 gives near -1000 and far 1000.
// The orthographic projection also depends on whether colourTarget is set, so this has to run
// again when the target changes.
void S3DOpenGLDirectlyRenderer::UpdateProjection() {
    if (mode3D) {
        ApplySceneProjection();
        return;
    }
    viewState.useClipRange = 1;
    viewState.nearZ = static_cast<float>(-zClipFar);
    viewState.farZ = static_cast<float>(zClipFar);
    viewState.ApplyOrthoProjection(currentProgram, colourTarget != nullptr);
    viewState.ApplyModelView(currentProgram, false);
}

// Sends the renderer's whole program state again without comparing it to what was sent before,
// unlike SelectProgram, which skips an unchanged program. Activation comes first because the
// updates after it go to the current program.
void S3DOpenGLDirectlyRenderer::RestoreState() {
    if (currentProgram)
        NBX_IGNORE_STATUS(currentProgram->Activate(), "a program that cannot be bound");
    UpdateProjection();
    if (mode3D) {
        ApplyCamera();
        NBX_IGNORE_STATUS(UpdateLights(), "printed where it failed");
        UpdateEnvironment();
        UpdateBorder();
    }
}

// ---- targets ----

NBXError S3DOpenGLDirectlyRenderer::AttachTargetImage(ZGLImageObject* target,
                                                      ZGLImageObject* zbuffer, const Rect* view) {
    // The base class stores the images before any texture is made. Finish later reads back through
    // those stored pointers, so a failure here ends the call with colourTarget and depthTarget
    // untouched.
    const NBXError stored = S3DRenderParameterContext::AttachTargetImage(target, zbuffer, view);
    if (stored != NBX_SUCCESS)
        return stored;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    Rect place = {0, 0, 0, 0};
    // Without a context both textures stay null and the drawing goes to the window. The place
    // rectangle receives where the image lies within its texture, and the viewport below is
    // shifted by it.
    colourTarget = context && target ? zglGetOpenGLTexture(context, target, &place) : nullptr;
    Rect depthPlace = {0, 0, 0, 0};
    depthTarget = context && zbuffer ? zglGetOpenGLTexture(context, zbuffer, &depthPlace) : nullptr;
    Rect viewport;
    const Rect* viewportUsed = view;
    if (colourTarget) {
        if (const NBXError created = frameBuffer.Create(); created != NBX_SUCCESS)
            return created;
        frameBuffer.Attach(colourTarget, depthTarget);
        const ZGLImageObject::Size size = target->GetImageSize();
        viewState.logicalWidth = viewState.targetWidth = size.width;
        viewState.logicalHeight = viewState.targetHeight = size.height;
        viewState.FitScreen();
        viewState.rotationAllowed = 0;
        viewState.FitScreen();
        // The view is relative to the image, so the image's place in the texture is added: place x
        // 16 and view x 10 give a viewport x of 26. A null view covers the whole image.
        viewport = view ? Rect{place.x + view->x, place.y + view->y, view->w, view->h}
                        : Rect{place.x, place.y, size.width, size.height};
        viewportUsed = &viewport;
    } else {
        frameBuffer.Release();
        frameBuffer.Unbind();
    }
    SelectProgram(shadingFlags, 0);
    if (context)
        viewState.ApplyViewport(viewportUsed);
    // SelectProgram refreshes the projection only when it changes the program. Here the target
    // itself may have changed under the same program, so the projection is sent regardless.
    UpdateProjection();
    // An image whose texture the context could not make or fill is no
    // target: the caller hears of it (drawing goes to the window).
    const bool missing = context && ((target && !colourTarget) || (zbuffer && !depthTarget));
    return missing ? NBX_FAILURE : NBX_SUCCESS;
}

// Finish must come first: it reads the pixels back only while colourTarget is set, and it uses the
// images that the base class lets go of in the last step.
NBXError S3DOpenGLDirectlyRenderer::DetachTargetImage() {
    NBX_IGNORE_STATUS(Finish(), "the frame ends with the targets");
    frameBuffer.Unbind();
    colourTarget = depthTarget = nullptr;
    return S3DRenderParameterContext::DetachTargetImage();
}

// Nothing is attached here. SelectParallaxView picks index 0 for view 0 and index 1 for view 1 and
// attaches that image with its z-buffer. A null image leads to an attach without a colour target,
// so that eye is drawn to the window.
void S3DOpenGLDirectlyRenderer::SetStereoPair(ZGLImageObject* const images[2],
                                              ZGLImageObject* const zbuffers[2]) {
    stereoPairSet = true;
    for (int i = 0; i < 2; ++i) {
        stereoImages[i] = images[i];
        stereoZBuffers[i] = zbuffers[i];
    }
}

// The result is the base class's alone. Without a context the list stays empty and the frame
// buffer is given zero extra colour targets, and a failed Add cuts the list short at that image.
NBXError S3DOpenGLDirectlyRenderer::SetShaderTextures(ZGLImageObject* const* images, u32 count) {
    const NBXError result = S3DRenderParameterContext::SetShaderTextures(images, count);
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    SSystem::SArray<ZGLOpenGLTextureBuffer*> buffers;
    for (u32 i = 0; context && i < count; ++i) {
        if (buffers.Add(zglGetOpenGLTexture(context, images[i], nullptr)) < 0)
            break;
    }
    frameBuffer.SetColorTargets(buffers.GetData(), buffers.GetLength());
    return result;
}

// An object of another type, or null, returns 1 and leaves the earlier custom program in force. In
// 2-D mode the shader is just remembered, and the next SelectProgram picks it up.
NBXError S3DOpenGLDirectlyRenderer::SetCustomShader(NBXObject* shader) {
    auto* custom = dynamic_cast<ZGLOpenGLCustomShader*>(shader);
    if (!custom)
        return 1;
    customProgram = custom;
    if (mode3D)
        SelectProgram(shadingFlags, 0);
    return 0;
}

NBXObject* S3DOpenGLDirectlyRenderer::GetCustomShader() {
    return customProgram;
}

// Until a projection has been applied this returns false and leaves out untouched, so the caller
// has to test the result before using the matrix.
bool S3DOpenGLDirectlyRenderer::GetPerspectiveMatrix(float out[16]) {
    if (!viewState.projectionApplied)
        return false;
    std::memcpy(out, viewState.projection.m, sizeof(viewState.projection.m));
    return true;
}

NBXObject* S3DOpenGLDirectlyRenderer::GetRenderDevice(u32, u32) {
    return zglGetCurrentOpenGLContext();
}

// ---- the frame ----

void S3DOpenGLDirectlyRenderer::ResetForPaint() {
    if (currentProgram) {
        currentProgram->ApplySurface(nullptr, false, 0, 0, 0, 0);
        currentProgram->DisableVertexArrays();
    } else {
        fixedState.ResetFixedState();
    }
    textureBound = 0;
}

// Last step of a 2-D draw, also taken when the vertices could not be prepared. SetVertices has
// replaced the model view by an identity, so in 3-D the next mesh would be drawn without the
// camera if ApplyCamera were left out.
void S3DOpenGLDirectlyRenderer::DisableArrays() {
    if (!currentProgram) {
        fixedState.ResetFixedState();
        return;
    }
    currentProgram->DisableVertexArrays();
    // The screen matrices of the 2-D draw give way to the camera again.
    if (mode3D)
        ApplyCamera();
}

// Pushes the commands out but reads nothing back and keeps the drawn flag, so a later Finish still
// copies the picture to the target image.
NBXError S3DOpenGLDirectlyRenderer::Flush() {
    if (currentProgram) {
        currentProgram->Flush();
    } else {
        fixedState.ResetFixedState();
        textureBound = 0;
    }
    glFlush();
    zglCheckOpenGLError("glFlush");
    return 0;
}

// Ends a frame. The surface is released and the program flushed before glFlush, so whatever they
// still issue is part of the frame that is read back.
NBXError S3DOpenGLDirectlyRenderer::Finish() {
    if (currentProgram)
        currentProgram->ApplySurface(nullptr, false, 0, 0, 0, 0);
    else
        fixedState.ResetFixedState();
    textureBound = 0;
    if (currentProgram)
        currentProgram->Flush();
    glFlush();
    zglCheckOpenGLError("glFlush");
    // Reading back is costly, so it happens only if something was drawn into a texture since the
    // last Finish. Clearing drawn afterwards makes a second Finish in a row skip the copy.
    if (drawn && colourTarget) {
        if (targetImage)
            NBX_IGNORE_STATUS(targetImage->ReadBackBufferInterface(kInterfaceOpenGLTexture),
                              "an image without the texture keeps its pixels");
        if (targetZBuffer)
            NBX_IGNORE_STATUS(targetZBuffer->ReadBackBufferInterface(kInterfaceOpenGLTexture),
                              "a z-buffer without the texture keeps its values");
    }
    drawn = 0;
    return 0;
}

// Bit 0x1 asks for colour and bit 0x2 for depth, and a value with all 64 bits zero means both. A
// value with neither bit but some other bit set clears nothing and returns 0.
NBXError S3DOpenGLDirectlyRenderer::FillClearTarget(u32 argb, u64 allFlags) {
    const u32 flags = static_cast<u32>(allFlags), flagsHigh = static_cast<u32>(allFlags >> 32);
    const bool all = flags == 0 && flagsHigh == 0;
    // The factor is 1/255, so a channel of 255 becomes 1.0 and 51 becomes about 0.2.
    const float r = static_cast<float>((argb >> 16) & 255) * 0.003921569f;
    const float g = static_cast<float>((argb >> 8) & 255) * 0.003921569f;
    const float b = static_cast<float>(argb & 255) * 0.003921569f;
    const float a = static_cast<float>(argb >> 24) * 0.003921569f;
    GLbitfield mask = 0;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    if (all || (flags & 0x1)) {
        const Rect& sub = viewState.subViewport;
        // glClear takes no notice of the viewport. It serves when no sub-viewport is active or
        // when that has the target's full size; a smaller one is filled with a quad so that the
        // pixels around it survive.
        if (!viewState.subViewportActive ||
            (sub.w == viewState.targetWidth && sub.h == viewState.targetHeight)) {
            glClearColor(r, g, b, a);
            zglCheckOpenGLError("glClearColor");
            mask |= GL_COLOR_BUFFER_BIT;
        } else {
            // Only the viewport: paint it.
            float x0 = static_cast<float>(sub.x), y0 = static_cast<float>(sub.y);
            float x1 = static_cast<float>(sub.x + sub.w), y1 = static_cast<float>(sub.y + sub.h);
            float z = 0;
            // In 3-D the quad goes through the scene's projection, so its corners are measured
            // from the screen centre and placed at the screen distance. At that depth the
            // perspective scale is 1 and a pixel stays a pixel.
            if (mode3D) {
                x0 -= screen.centerX;
                x1 -= screen.centerX;
                y0 -= screen.centerY;
                y1 -= screen.centerY;
                z = screen.distance;
            }
            const float corners[16] = {x0, y0, z, 1, x0, y1, z, 1, x1, y1, z, 1, x1, y0, z, 1};
            if (currentProgram) {
                currentProgram->ApplySurface(nullptr, false, 0, 0, 0, 0);
                const S3DColor colour{0, argb & 0xFFFFFF};
                currentProgram->SetEffectColor(&colour, 0);
                E3DMatrix4 screenMatrix = Identity4();
                if (mode3D && colourTarget)
                    screenMatrix.At(1, 1) = -1.0f;
                currentProgram->SetAuxiliaryMatrix(screenMatrix);
                currentProgram->SetModelViewMatrix(Identity4(), true);
                currentProgram->BindPositionArray(corners);
                currentProgram->BindColorArrays(currentProgram->DefaultColorArray(4));
            } else {
                fixedState.ResetFixedState();
                glEnable(GL_BLEND);
                zglCheckOpenGLError("glEnable(GL_BLEND)");
                glBlendFunc(GL_ONE, GL_ZERO);
                zglCheckOpenGLError("glBlendFunc");
                glDisable(GL_CULL_FACE);
                zglCheckOpenGLError("glDisable(GL_CULL_FACE)");
                glDisable(GL_DEPTH_TEST);
                zglCheckOpenGLError("glDisable(GL_DEPTH_TEST)");
                glDepthMask(GL_FALSE);
                zglCheckOpenGLError("glDepthMask(GL_FALSE)");
                glColor4f(r, g, b, a);
                zglCheckOpenGLError("glColor4f");
                glEnableClientState(GL_VERTEX_ARRAY);
                zglCheckOpenGLError("glEnableClientState(GL_VERTEX_ARRAY)");
                glVertexPointer(3, GL_FLOAT, 16, corners);
                zglCheckOpenGLError("glVertexPointer");
            }
            // The quad's drawing state does not match what the context's cache may say. These
            // values make the next SetBlend issue its blend, cull and depth calls again instead of
            // trusting the cache.
            if (context) {
                context->blendPremultiplied = 0;
                context->cullEnabled = 0;
                context->depthMode = ZGLOpenGLContext::kDepthModeUnknown;
            }
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
            zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_FAN)");
            if (currentProgram) {
                currentProgram->BindPositionArray(nullptr);
                currentProgram->BindColorArrays(nullptr);
                // The quad has overwritten the effect colour and the model view. Both are put back
                // here, or the next mesh would take the clear colour and lose its camera.
                RestoreEffectColor();
                if (mode3D)
                    ApplyCamera();
            } else {
                DisableFixedArrays();
            }
            drawn = 1;
        }
    }
    if (all || (flags & 0x2)) {
        // glClear obeys the depth mask, and an earlier paint may have switched depth writing off,
        // in which case the depth buffer would stay as it was. The cached mode is dropped because
        // the mask has changed behind it.
        glDepthMask(GL_TRUE);
        zglCheckOpenGLError("glDepthMask(GL_TRUE)");
        mask |= GL_DEPTH_BUFFER_BIT;
        if (context)
            context->depthMode = ZGLOpenGLContext::kDepthModeUnknown;
    }
    // Colour and depth share one glClear. The mask is zero when just a sub-viewport was painted,
    // and then no clear is issued.
    if (mask) {
        glClear(mask);
        if (!zglCheckOpenGLError("glClear"))
            return 1;
        drawn = 1;
        if (!currentProgram)
            fixedState.ResetFixedState();
    }
    return 0;
}

// ---- 2-D paint ----

void S3DOpenGLDirectlyRenderer::SetBlend(ZGLOpenGLContext* context, u32 flags) {
    // Byte2 picks the source factor and Byte3 the destination, and Byte3 values 0x82 and 0x88
    // override the source too. Flags 0x80880000 give GL_SRC_ALPHA with GL_ONE, an additive blend
    // weighted by alpha, while flags of zero give the premultiplied pair.
    GLenum source = Byte2(flags) == 0x88 ? GL_SRC_ALPHA : GL_ONE;
    GLenum destination = GL_ONE_MINUS_SRC_ALPHA;
    switch (Byte3(flags)) {
        case 0x80:
            destination = GL_ONE;
            break;
        case 0x82:
            source = GL_ZERO;
            destination = GL_SRC_COLOR;
            break;
        case 0x88:
            source = GL_ONE;
            destination = GL_ZERO;
            break;
        default:
            break;
    }
    const bool premultiplied = source == GL_ONE && destination == GL_ONE_MINUS_SRC_ALPHA;
    u8 blendCache = context ? context->blendPremultiplied : 0;
    // Only the premultiplied pair is cached. The calls are skipped when it is both in force and
    // wanted; a different pair clears the flag, so the next premultiplied paint sets its factors
    // afresh.
    if (!(blendCache && premultiplied)) {
        glEnable(GL_BLEND);
        zglCheckOpenGLError("glEnable(GL_BLEND)");
        glBlendFunc(source, destination);
        zglCheckOpenGLError("glBlendFunc");
        blendCache = 0;
    }
    // Despite its name, a nonzero cullEnabled here means that culling has already been switched
    // off for painting. Zero makes the call go out once more.
    if (!context || !context->cullEnabled) {
        glDisable(GL_CULL_FACE);
        zglCheckOpenGLError("glDisable(GL_CULL_FACE)");
        if (context)
            context->cullEnabled = 1;
    }
    if (!blendCache) {
        // The threshold is 1/128. An 8-bit alpha of 1 is about 0.0039 and is dropped, while 2 is
        // about 0.0078431 and just passes, so nearly clear pixels write neither colour nor depth.
        glAlphaFunc(GL_GEQUAL, 0.0078125f);
        zglCheckOpenGLError("glAlphaFunc");
        glEnable(GL_ALPHA_TEST);
        zglCheckOpenGLError("glEnable(GL_ALPHA_TEST)");
        blendCache = premultiplied ? 1 : 0;
    }
    u32 depthMode = context ? context->depthMode : ZGLOpenGLContext::kDepthModeUnknown;
    // The cached mode is 0x40000 for testing without writing, 0 for testing with writing and
    // 0x20000 for no depth use. Asking for no depth write without the depth test ends in the last
    // branch, where both are off.
    if ((flags & kPaintDepthTest) && (flags & kPaintNoDepthWrite)) {
        if (depthMode != 0x40000) {
            glEnable(GL_DEPTH_TEST);
            zglCheckOpenGLError("glEnable(GL_DEPTH_TEST)");
            glDepthFunc(GL_LEQUAL);
            zglCheckOpenGLError("glDepthFunc(GL_LEQUAL)");
            glDepthMask(GL_FALSE);
            zglCheckOpenGLError("glDepthMask(GL_FALSE)");
            depthMode = 0x40000;
        }
    } else if (flags & kPaintDepthTest) {
        if (depthMode != 0) {
            glEnable(GL_DEPTH_TEST);
            zglCheckOpenGLError("glEnable(GL_DEPTH_TEST)");
            glDepthFunc(GL_LEQUAL);
            zglCheckOpenGLError("glDepthFunc(GL_LEQUAL)");
            glDepthMask(GL_TRUE);
            zglCheckOpenGLError("glDepthMask(GL_TRUE)");
            depthMode = 0;
        }
    } else if (depthMode == ZGLOpenGLContext::kDepthModeUnknown || !(depthMode & 0x20000)) {
        glDisable(GL_DEPTH_TEST);
        zglCheckOpenGLError("glDisable(GL_DEPTH_TEST)");
        glDepthMask(GL_FALSE);
        zglCheckOpenGLError("glDepthMask(GL_FALSE)");
        depthMode = 0x20000;
    }
    if (context) {
        context->blendPremultiplied = blendCache;
        context->depthMode = depthMode;
    }
}

// Transparency runs from 0, which keeps the colour, to 256, which removes it, and values outside
// are clamped. It must be called after textureBound is settled, as that decides how the colour is
// split for a program.
void S3DOpenGLDirectlyRenderer::SetPaintColor(u32 argb, i32 transparency) {
    const u32 t = transparency >= 256 ? 256 : static_cast<u32>(std::max(transparency, 0));
    if (currentProgram) {
        // With a texture the colour goes into the first part and the second is zero. Without one,
        // the first part carries what alpha leaves over and the second the colour: alpha 0x80
        // gives 127 in each channel, 0x7F7F7F, and alpha 255 gives 0.
        S3DColor colour = textureBound
                              ? S3DColor{argb & 0xFFFFFF, 0}
                              : S3DColor{(255 - (argb >> 24)) * 0x010101u, argb & 0xFFFFFF};
        S3DColor current;
        if (GetCurrentColor(&current))
            colour.Compose(current);
        currentProgram->SetEffectColor(&colour, t);
        return;
    }
    // The divisor is 256 times 255, so one factor covers both scales. At t = 0 a channel of 255
    // becomes 1.0, and at t = 128 it becomes 0.5; alpha is scaled along with the colour to suit
    // premultiplied blending.
    const float s = static_cast<float>(256 - t) / 65280.0f;
    glColor4f(static_cast<float>((argb >> 16) & 255) * s, static_cast<float>((argb >> 8) & 255) * s,
              static_cast<float>(argb & 255) * s, static_cast<float>(argb >> 24) * s);
    zglCheckOpenGLError("glColor4f");
}

// Brings the points into the renderer's space and binds them as positions. False means there is
// nothing to draw: the work array could not grow, or a depth-tested point in 3-D lies nearer than
// 1. The callers then skip the draw and still return success.
bool S3DOpenGLDirectlyRenderer::SetVertices(const float* points, u32 count, u32 flags,
                                            const ZGLAffine* affine, double depth) {
    double z;
    if (flags & kPaintDepthTest) {
        if (mode3D && depth < 1.0)
            return false;
        z = depth;
    } else {
        // Without the depth test a 3-D paint lies at the screen distance, where the scaling below
        // is by 1, and a 2-D paint lies at zero.
        z = mode3D ? screen.distance : 0.0;
    }
    if (!Grow(vertexWork, count, 16))
        return false;
    ZGLAffine paint;
    GetPaintAffine(&paint);
    for (u32 i = 0; i < count; ++i) {
        float x = points[2 * i], y = points[2 * i + 1];
        // The caller's affine comes first and the renderer's paint affine second. If the first
        // shifts x by 10 and the second doubles it, x = 5 ends at 30; the other order would give
        // 20.
        if (affine) {
            const float ax = affine->a11 * x + affine->a12 * y + affine->a13;
            const float ay = affine->a21 * x + affine->a22 * y + affine->a23;
            x = ax;
            y = ay;
        }
        float px = paint.a11 * x + paint.a12 * y + paint.a13;
        float py = paint.a21 * x + paint.a22 * y + paint.a23;
        // Scaling by z over the screen distance cancels the perspective divide, so a paint keeps
        // its screen place and size at different depths. With centre 320, distance 1000 and z
        // 2000, px 420 becomes 200, which projects to 100 from the centre, at 420 again.
        if (mode3D && screen.distance != 0) {
            px = static_cast<float>((px - screen.centerX) * z / screen.distance);
            py = static_cast<float>((py - screen.centerY) * z / screen.distance);
        }
        vertexWork[i] = {px, py, static_cast<float>(z), 1.0f};
    }
    if (!currentProgram) {
        glEnableClientState(GL_VERTEX_ARRAY);
        zglCheckOpenGLError("glEnableClientState(GL_VERTEX_ARRAY)");
        // GL keeps the pointer and reads the array at the draw call, so the points sit in a member
        // and not in a local. The stride of 16 bytes steps over the fourth float of each point.
        glVertexPointer(3, GL_FLOAT, 16, vertexWork.GetData());
        zglCheckOpenGLError("glVertexPointer");
        return true;
    }
    E3DMatrix4 screenMatrix = Identity4();
    // The same y flip as in FillClearTarget. The two have to agree, or a cleared sub-viewport and
    // paints meant for it would land on different rows of an image target.
    if (mode3D && colourTarget)
        screenMatrix.At(1, 1) = -1.0f;
    currentProgram->SetAuxiliaryMatrix(screenMatrix);
    currentProgram->SetModelViewMatrix(Identity4(), true);
    currentProgram->BindPositionArray(&vertexWork[0].x);
    currentProgram->BindColorArrays(currentProgram->DefaultColorArray(count));
    return true;
}

// The two routes take different units. A program gets coordinates in texels, shifted by half so
// that the first texel's centre at 0.5 becomes 0, while the fixed pipeline gets them through the
// texture matrix.
void S3DOpenGLDirectlyRenderer::SetTexCoords(const float* points, u32 count,
                                             const ZGLAffine& textureMatrix) {
    if (!Grow(texCoordWork, 2 * u64{count}, 32))
        return;
    if (currentProgram) {
        // The programs put texel centres on whole coordinates (as meshes
        // are sampled); paint coordinates run over texel corners.
        for (u64 i = 0; i < 2 * u64{count}; ++i)
            texCoordWork[static_cast<u32>(i)] = points[i] - 0.5f;
        currentProgram->BindTexCoordArray(texCoordWork.GetData());
        return;
    }
    textureMatrix.TransformVectors(texCoordWork.GetData(), points, count);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    zglCheckOpenGLError("glEnableClientState(GL_TEXTURE_COORD_ARRAY)");
    glTexCoordPointer(2, GL_FLOAT, 0, texCoordWork.GetData());
    zglCheckOpenGLError("glTexCoordPointer");
}

// Binds the image, then sets the blend for it. The flags are passed by reference because the
// texture's own nature may add a blend mode, and the caller picks the paint colour from the
// changed flags. On false, textureBound is still 0.
bool S3DOpenGLDirectlyRenderer::PrepareTexture(ZGLAffine* textureMatrix, u32& flags,
                                               ZGLImageObject* image, const Rect* rect) {
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    const u32 all = static_cast<u32>(paintFlags) | flags;
    const bool smooth = (all & kPaintSmooth) && !(all & kPaintNoSmoothing);
    if (currentProgram) {
        const u32 textureFlags = smooth ? 0x1400 : 0x1000;
        const i32 offsetX = rect ? rect->x : 0, offsetY = rect ? rect->y : 0;
        if (!currentProgram->BindMainTexture(image, true, textureFlags, offsetX, offsetY))
            return false;
        // A mesh drawn earlier may have left its other maps bound to the program. Binding null to
        // each of them keeps them from showing up in the painted image.
        currentProgram->BindEnvironmentTexture(nullptr, 0, 0, 0);
        currentProgram->BindRefractionTexture(nullptr, 0, 0, 0, 0);
        currentProgram->BindLuminousTexture(nullptr, false, 0, 0, 0);
        currentProgram->BindBumpTexture(nullptr, false, 0, 0, 0);
        currentProgram->BindAlphaTexture(nullptr, false, 1.0f, 0, 0, 0);
        *textureMatrix = {1, 0, 0, 1, 0, 0};
    } else {
        if (!fixedState.BindFixedTexture(context, image))
            return false;
        SetFixedFilter(smooth);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_WRAP_S)");
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        zglCheckOpenGLError("glTexParameteri(GL_TEXTURE_2D,GL_TEXTURE_WRAP_T)");
        *textureMatrix = fixedState.texCoordTransform;
        // Puts a shift by the rectangle's origin in front of the matrix. With a11 = 1/256, a12 = 0
        // and rect x 64, a13 grows by 0.25.
        if (rect) {
            textureMatrix->a13 += textureMatrix->a11 * static_cast<float>(rect->x) +
                                  textureMatrix->a12 * static_cast<float>(rect->y);
            textureMatrix->a23 += textureMatrix->a21 * static_cast<float>(rect->x) +
                                  textureMatrix->a22 * static_cast<float>(rect->y);
        }
        // The texture's alpha form supplies a blend mode only where the caller left that byte
        // zero. Straight alpha yields a source factor of GL_SRC_ALPHA and an opaque texture a
        // plain copy, while a mode the caller has chosen stands.
        if (fixedState.straightAlpha && Byte2(flags) == 0)
            flags |= 0x880000;
        if (fixedState.opaqueTexture && Byte3(flags) == 0)
            flags |= 0x88000000u;
    }
    textureBound = 1;
    SetBlend(context, flags);
    return true;
}

// The far edges are summed in double, since x + width can exceed 32 bits: 2000000000 plus
// 2000000000 would overflow as integers.
NBXError S3DOpenGLDirectlyRenderer::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                  double z, i32 flags) {
    const float corners[8] = {static_cast<float>(x),
                              static_cast<float>(y),
                              static_cast<float>(x),
                              static_cast<float>(static_cast<double>(y) + height),
                              static_cast<float>(static_cast<double>(x) + width),
                              static_cast<float>(static_cast<double>(y) + height),
                              static_cast<float>(static_cast<double>(x) + width),
                              static_cast<float>(y)};
    return FillPolygon(corners, 4, argb, z, flags);
}

// The points are drawn as a fan around the first one, which covers a convex outline exactly; a
// concave one can spill outside its edges. ResetForPaint leaves no texture bound, so argb is
// treated as the plain colour.
NBXError S3DOpenGLDirectlyRenderer::FillPolygon(const float* points, u32 count, u32 argb, double z,
                                                i32 flags) {
    if (!points || count < 3)
        return 3;
    ResetForPaint();
    SetBlend(zglGetCurrentOpenGLContext(), static_cast<u32>(flags));
    SetPaintColor(argb, 0);
    if (SetVertices(points, count, static_cast<u32>(flags), nullptr, z)) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(count));
        zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_FAN)");
        drawn = 1;
    }
    DisableArrays();
    return 0;
}

// The steps have a fixed order: PrepareTexture settles the flags and textureBound, SetPaintColor
// and SetVertices rely on them, and the draw follows once the arrays are bound.
NBXError S3DOpenGLDirectlyRenderer::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                                              const Rect* rect) {
    if (!param || !image)
        return 3;
    ResetForPaint();
    u32 flags = param->nFlags;
    ZGLAffine textureMatrix;
    if (!PrepareTexture(&textureMatrix, flags, image, rect))
        return 3;
    // White leaves the texture's colours as they are. Mode 0x82 in Byte2 tints with the caller's
    // colour instead, and its alpha byte is forced to 255 so that the parameter cannot make the
    // image fade.
    SetPaintColor(Byte2(flags) == 0x82 ? (param->rgbColorParam | 0xFF000000u) : 0xFFFFFFFFu,
                  param->nTransparency);
    ZGLAffine affine;
    param->GetAffine(&affine);
    const float* points;
    u32 count;
    float quad[8];
    // The caller's own outline replaces the image rectangle. Fewer than three points make no area,
    // so the state set up so far is undone before the error is returned.
    if (flags & kPaintOwnPolygon) {
        if (!param->pVertices || param->countVertex < 3) {
            DisableArrays();
            return 3;
        }
        points = param->pVertices;
        count = param->countVertex;
    } else {
        Rect area = rect ? *rect : Rect{0, 0, 0, 0};
        if (!rect) {
            const ZGLImageObject::Size size = image->GetImageSize();
            area = {0, 0, size.width, size.height};
        }
        const float x0 = static_cast<float>(area.x), y0 = static_cast<float>(area.y);
        const float x1 = static_cast<float>(area.x + area.w);
        const float y1 = static_cast<float>(area.y + area.h);
        const float corners[8] = {x0, y0, x0, y1, x1, y1, x1, y0};
        std::copy(std::begin(corners), std::end(corners), quad);
        points = quad;
        count = 4;
    }
    if (!SetVertices(points, count, flags, &affine, param->zOrder)) {
        DisableArrays();
        return 0;
    }
    SetTexCoords(points, count, textureMatrix);
    glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(count));
    zglCheckOpenGLError("glDrawArrays(GL_TRIANGLE_FAN)");
    DisableArrays();
    drawn = 1;
    return 0;
}

// Draws an image over a grid of columns by rows cells. The positions hold (columns + 1) * (rows +
// 1) pairs, row by row, so 2 by 1 cells need 6 points and 12 indexes. Null texCoords spread the
// image evenly over the grid.
NBXError S3DOpenGLDirectlyRenderer::DrawMesh(const float* positions, const float* texCoords,
                                             u32 columns, u32 rows, const ZGLPaintParameter* param,
                                             ZGLImageObject* image, const Rect* rect) {
    const u64 cells = u64{columns} * rows;
    const u64 points = (u64{columns} + 1) * (u64{rows} + 1);
    // The index count is passed as a signed 32-bit GLsizei, hence the limit. It also keeps the
    // point count within u32, as that is at most 2 * cells + 2. Refusing zero cells keeps the
    // divisions by columns and rows below from meeting zero.
    if (cells == 0 || !positions || !param || !image || 6 * cells > 0x7FFFFFFFu)
        return 3;
    ResetForPaint();
    u32 flags = param->nFlags;
    ZGLAffine textureMatrix;
    if (!PrepareTexture(&textureMatrix, flags, image, rect))
        return 3;
    SetPaintColor(Byte2(flags) == 0x82 ? (param->rgbColorParam | 0xFF000000u) : 0xFFFFFFFFu,
                  param->nTransparency);
    if (!texCoords) {
        if (!Grow(gridWork, 2 * points, 512)) {
            DisableArrays();
            return 3;
        }
        Rect area = rect ? *rect : Rect{0, 0, 0, 0};
        if (!rect) {
            const ZGLImageObject::Size size = image->GetImageSize();
            area = {0, 0, size.width, size.height};
        }
        // The steps start at zero and not at the area's corner, because PrepareTexture has already
        // taken in the rectangle's origin. A width of 100 over 4 columns gives 0, 25, 50, 75 and
        // 100.
        const double du = static_cast<double>(area.w) / columns;
        const double dv = static_cast<double>(area.h) / rows;
        for (u32 i = 0; i <= rows; ++i) {
            for (u32 j = 0; j <= columns; ++j) {
                const u64 at = 2 * (u64{i} * (columns + 1) + j);
                gridWork[static_cast<u32>(at)] = static_cast<float>(j * du);
                gridWork[static_cast<u32>(at + 1)] = static_cast<float>(i * dv);
            }
        }
        texCoords = gridWork.GetData();
    }
    ZGLAffine affine;
    param->GetAffine(&affine);
    if (!SetVertices(positions, static_cast<u32>(points), flags, &affine, param->zOrder)) {
        DisableArrays();
        return 0;
    }
    SetTexCoords(texCoords, static_cast<u32>(points), textureMatrix);
    if (!Grow(gridIndexWork, 6 * cells, 256)) {
        DisableArrays();
        return 3;
    }
    u32 k = 0;
    for (u32 i = 0; i < rows; ++i) {
        for (u32 j = 0; j < columns; ++j) {
            // b is the cell's first corner, and its neighbour in the next row lies columns + 1
            // further on. With 2 columns the first cell gives triangles 0, 3, 4 and 0, 4, 1, which
            // share the diagonal from 0 to 4.
            const u32 b = i * (columns + 1) + j;
            const u32 triangles[6] = {b, b + columns + 1, b + columns + 2,
                                      b, b + columns + 2, b + 1};
            for (u32 v : triangles)
                gridIndexWork[k++] = v;
        }
    }
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * cells), GL_UNSIGNED_INT,
                   gridIndexWork.GetData());
    zglCheckOpenGLError("glDrawElements(GL_TRIANGLES)");
    DisableArrays();
    drawn = 1;
    return 0;
}

// ---- views and capacity ----

NBXError S3DOpenGLDirectlyRenderer::SelectParallaxView(i32 view) {
    const bool targets = targetImage != nullptr || stereoPairSet;
    NBXError result = 0;
    if (targets && view != parallaxView)
        NBX_IGNORE_STATUS(Finish(), "the view's picture is complete");
    parallaxView = view;
    if (targets && (view == 0 || view == 1) && stereoPairSet) {
        ZGLImageObject* image = stereoImages[view == 1 ? 1 : 0];
        ZGLImageObject* zbuffer = stereoZBuffers[view == 1 ? 1 : 0];
        // The attach is given a copy, so that nothing it stores in the renderer can alter the
        // rectangle while it is being read.
        const Rect port = viewPort;
        result = AttachTargetImage(image, zbuffer, &port);
    }
    const auto drawBuffer = [](GLenum buffer, const char* label) {
        glDrawBuffer(buffer);
        zglCheckOpenGLError(label);
    };
    // glDrawBuffer acts on the framebuffer that is bound, and the window's back buffers are not
    // valid choices for a framebuffer object. The call is therefore left out while an image takes
    // the drawing.
    if (view == -1) {
        if (!colourTarget)
            drawBuffer(GL_BACK, "glDrawBuffer(GL_BACK)");
    } else if (view == 1) {
        // An image of the eye takes the drawing: the window's buffers stay.
        if (!(targets && (stereoPairSet ? stereoImages[1] != nullptr : colourTarget != nullptr)))
            drawBuffer(GL_BACK_LEFT, "glDrawBuffer(GL_BACK_LEFT)");
    } else if (view == 0) {
        if (!(targets && (stereoPairSet ? stereoImages[0] != nullptr : colourTarget != nullptr)))
            drawBuffer(GL_BACK_RIGHT, "glDrawBuffer(GL_BACK_RIGHT)");
    }
    return result;
}

// Fills 32 words and copies them out as one block of 128 bytes, so the index of a word is its
// place in the caller's structure. Without a context, words 2 and 4 are the nonzero ones.
void S3DOpenGLDirectlyRenderer::GetRenderingCapacity(S3DRenderingCapacity* out) {
    u32 words[32] = {};
    words[2] = 1;
    words[4] = 256;
    ZGLOpenGLContext* context = zglGetCurrentOpenGLContext();
    // Off the context's thread the first known context answers instead, so the capacity can be
    // asked for before a context is made current here.
    if (!context)
        context = zglGetFirstOpenGLContext();
    if (context) {
        const ZGLOpenGLEntryPoints& gl = zglEntryPoints;
        words[5] = static_cast<u32>(context->capacityValue);
        words[6] = static_cast<u32>(context->textureUnits);
        words[7] = 8;
        words[8] = 0;
        if (gl.hasFramebufferObjects && context->depthTexture)
            words[9] |= 0x1;
        if (context->nonPowerOf2)
            words[9] |= 0x2;
        if (gl.hasShadowTextures && context->textureUnits > 1)
            words[9] |= 0x4;
        if (gl.hasCapacityFlag8)
            words[9] |= 0x8;
        if (gl.hasShaderPrograms) {
            // Once shader programs exist, bit 0x1 has to be earned by the program in entry 1, so
            // the default set above is taken back first. If both entries are loaded, the light
            // count from entry 2 is the one that stays.
            words[2] &= ~1u;
            if (auto* gouraud =
                    dynamic_cast<ZGLOpenGLDefaultShader*>(context->defaultPrograms[1])) {
                words[2] |= 0x1;
                words[7] = gouraud->lightCapacity;
            }
            if (auto* phong = dynamic_cast<ZGLOpenGLDefaultShader*>(context->defaultPrograms[2])) {
                words[2] |= 0x2;
                words[9] |= 0x100;
                words[7] = phong->lightCapacity;
                if (context->depthTexture && context->textureUnits > 1) {
                    words[2] |= 0x100;
                    // Fewer than five texture units allow one and more allow two, but not beyond
                    // what the program takes: 8 units with a shadowMapCapacity of 1 give 1.
                    words[8] =
                        std::min<u32>(context->textureUnits < 5 ? 1 : 2, phong->shadowMapCapacity);
                }
            }
            if (context->capacityFlag)
                words[9] |= 0x200;
        }
    }
    std::memcpy(out, words, sizeof(words));
}

}  // namespace ZerovaGL
