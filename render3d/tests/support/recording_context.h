// A render context double: keeps what it is given (view port, screen,
// camera, one matrix transformation) and records the name of every call,
// so tests can check what another object asked of it.
#pragma once

#include <string>
#include <vector>

#include "render3d/render_context_interface.h"

namespace ZerovaGL::testing {

// Stands in for a render context by sending every override through Note, which appends the
// method's name to calls and hands back the result it was given. Some setters first copy their
// arguments into public fields, and a few getters read those fields back, so a test can preset a
// value or inspect it afterwards. Nothing is drawn and no stack of transformations is kept. The
// class itself never empties calls, so the names stay in call order over the object's whole life.
class RecordingContext : public S3DRenderContextInterface {
public:
    std::vector<std::string> calls;
    Rect viewPort = {0, 0, 640, 480};
    S3DProjectionScreen screen;
    double scale = 1.0;
    S3DMatrix camera = S3DMatrix::Identity();
    S3DVector position = {0, 0, 0};
    S3DMatrix matrix = S3DMatrix::Identity();
    S3DVector translation = {0, 0, 0};
    S3DColor colour;
    u32 transparency = 0;
    double parallax[3] = {0, 1, 0};
    // Stays -1 until SelectParallaxView stores another value; views are stored without a range
    // check.
    i32 parallaxView = -1;
    // The arguments of the last AttachTargetImage and image draw.
    ZGLImageObject* attachedTarget = nullptr;
    ZGLImageObject* attachedZBuffer = nullptr;
    // Tells an attachment without a view from one with a view, since attachedView alone cannot: it
    // keeps its old value when the view is null.
    bool attachedWithView = false;
    Rect attachedView;
    ZGLImageObject* drawnImage = nullptr;
    // Written by SetTransformation only. CurrentAffine does not read it, so tests look at this
    // field directly.
    ZGLAffine affine = {1, 0, 0, 1, 0, 0};
    // The source of the last AddVertexBuffer.
    S3DVertexBufferInterface* addedSource = nullptr;

    ZGLImageObject* GetTargetImage() override { return Note("GetTargetImage", attachedTarget); }
    // Gives null even after a z-buffer was attached; the attached one is found in attachedZBuffer.
    ZGLImageObject* GetTargetZBuffer() override { return Note("GetTargetZBuffer", nullptr); }
    // Hands out the viewPort field, which AttachTargetImage leaves alone. A test that needs
    // another size sets the field itself.
    NBXError GetViewPort(Rect* out) override {
        *out = viewPort;
        return Note("GetViewPort", 0);
    }
    // Keeps the bare pointers without taking ownership, so the images must outlive any later use
    // of attachedTarget or attachedZBuffer.
    NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                               const Rect* view) override {
        attachedTarget = target;
        attachedZBuffer = zbuffer;
        attachedWithView = view != nullptr;
        if (view)
            attachedView = *view;
        return Note("AttachTargetImage", 0);
    }
    // Leaves attachedTarget as it was, so GetTargetImage still returns the image after a detach.
    // The detach shows only in calls.
    NBXError DetachTargetImage() override { return Note("DetachTargetImage", 0); }
    NBXError AddTransformation(const ZGLAffine*, u32) override {
        return Note("AddTransformation", 0);
    }
    // Copies the affine, so the caller's object may go away afterwards. The pointer is read
    // without a check and must not be null.
    NBXError SetTransformation(const ZGLAffine* a, u32) override {
        affine = *a;
        return Note("SetTransformation", 0);
    }
    // Answers with the identity and 1 whatever was set, added or pushed before.
    NBXError CurrentAffine(ZGLAffine* out) override {
        *out = {1, 0, 0, 1, 0, 0};
        return Note("CurrentAffine", 1);
    }
    i32 CurrentTransparency() override { return Note("CurrentTransparency", 0); }
    NBXError PushTransformation() override { return Note("PushTransformation", 0); }
    // Returns 1 whether or not a push came before, as no depth is counted.
    NBXError PopTransformation() override { return Note("PopTransformation", 1); }
    NBXError ResetTransformation() override { return Note("ResetTransformation", 0); }
    void SetPaintFlags(u64) override { Note("SetPaintFlags", 0); }
    u64 GetPaintFlags() override { return Note("GetPaintFlags", 0); }
    NBXError FillClearTarget(u32, u64) override { return Note("FillClearTarget", 0); }
    NBXError FillRectangle(i32, i32, i32, i32, u32, double, i32) override {
        return Note("FillRectangle", 0);
    }
    NBXError FillPolygon(const float*, u32, u32, double, i32) override {
        return Note("FillPolygon", 0);
    }
    // Shares drawnImage with DrawMesh, so after a draw the last name in calls tells which of the
    // two set it.
    NBXError DrawImage(const ZGLPaintParameter*, ZGLImageObject* image, const Rect*) override {
        drawnImage = image;
        return Note("DrawImage", 0);
    }
    NBXError DrawMesh(const float*, const float*, u32, u32, const ZGLPaintParameter*,
                      ZGLImageObject* image, const Rect*) override {
        drawnImage = image;
        return Note("DrawMesh", 0);
    }
    NBXError Flush() override { return Note("Flush", 0); }
    NBXError Finish() override { return Note("Finish", 0); }

    // Leaves matrix, translation, colour and transparency untouched: an added transformation is
    // not combined with the one held.
    NBXError AddMatrixTransformation(const S3DMatrix*, const S3DVector*, const S3DColor*,
                                     u32) override {
        return Note("AddMatrixTransformation", 0);
    }
    // Replaces the single held transformation. With a null colour the previous colour stays, so a
    // set with colour A followed by one without colour still reads back A.
    NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t, const S3DColor* c,
                                     u32 tr) override {
        matrix = *m;
        translation = *t;
        if (c)
            colour = *c;
        transparency = tr;
        return Note("SetMatrixTransformation", 0);
    }
    // The matrix and the vector must be given, while the colour and the transparency may be null
    // when the caller does not want them.
    NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* c, u32* tr) override {
        *m = matrix;
        *t = translation;
        if (c)
            *c = colour;
        if (tr)
            *tr = transparency;
        return Note("GetMatrixTransformation", 0);
    }
    NBXError SetTaggedData(const char16_t*, u32, const void*, u32) override {
        return Note("SetTaggedData", 1);
    }
    NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32, u32, const float*, const float*,
                                    const float*, const S3DColor*, const u32*) override {
        return Note("AddIndexedTriangleList", 0);
    }
    NBXError AddTriangleStrip(S3DMaterial*, u32, u32, const float*, const float*, const float*,
                              const S3DColor*) override {
        return Note("AddTriangleStrip", 0);
    }
    // Keeps only the source pointer, with no reference taken and no vertex read.
    NBXError AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface* source, u32,
                             i32) override {
        addedSource = source;
        return Note("AddVertexBuffer", 0);
    }
    // Takes ownership and ends it at once: the object is destroyed before this returns, so the
    // caller must not touch it again. The name is noted after the destructor has run.
    void AddOwnedObject(NBXObject* object) override {
        delete object;
        Note("AddOwnedObject", 0);
    }

    NBXError SetShaderTextures(ZGLImageObject* const*, u32) override {
        return Note("SetShaderTextures", 0);
    }
    // Reports an empty list even after SetShaderTextures, whose arguments are dropped.
    ZGLImageObject* const* GetShaderTextures(u32* count) override {
        *count = 0;
        return Note("GetShaderTextures", nullptr);
    }
    NBXError SetCustomShader(NBXObject*) override { return Note("SetCustomShader", 1); }
    NBXObject* GetCustomShader() override { return Note("GetCustomShader", nullptr); }
    // Copies the screen and the scale together, so GetProjectionScreen returns the pair from one
    // call. The screen must not be null.
    NBXError SetProjectionScreen(const S3DProjectionScreen* s, double sc) override {
        screen = *s;
        scale = sc;
        return Note("SetProjectionScreen", 0);
    }
    NBXError GetProjectionScreen(S3DProjectionScreen* s, double* sc) override {
        *s = screen;
        *sc = scale;
        return Note("GetProjectionScreen", 0);
    }
    // Returns false and leaves the caller's buffer unwritten, so its contents must not be used.
    bool GetPerspectiveMatrix(float*) override { return Note("GetPerspectiveMatrix", false); }
    void SetCamera(const S3DMatrix* r, const S3DVector* p) override {
        camera = *r;
        position = *p;
        Note("SetCamera", 0);
    }
    void GetCamera(S3DMatrix* r, S3DVector* p) override {
        *r = camera;
        *p = position;
        Note("GetCamera", 0);
    }
    void SetParallax(double x, double y, double z) override {
        parallax[0] = x;
        parallax[1] = y;
        parallax[2] = z;
        Note("SetParallax", 0);
    }
    // Returns the first of the three values only; after SetParallax(2, 5, 7) this gives 2, and the
    // other two are read from the field.
    double GetParallax() override { return Note("GetParallax", parallax[0]); }
    void SetZClipRange(double, double) override { Note("SetZClipRange", 0); }
    void SetLightEntries(const S3DLightEntry*, u32) override { Note("SetLightEntries", 0); }
    NBXError SetShadowMap(i32, ZGLImageObject*, const S3DShadowView*, ZGLImageObject*) override {
        return Note("SetShadowMap", 0);
    }
    void SetFog(u32, double, double) override { Note("SetFog", 0); }
    void EnableFog(bool) override { Note("EnableFog", 0); }
    void SetShadingFlag(u64) override { Note("SetShadingFlag", 0); }
    u64 GetShadingFlag() override { return Note("GetShadingFlag", 0); }
    void SetRayTracingParameter(const S3DRayTracingParameter*) override {
        Note("SetRayTracingParameter", 0);
    }
    void SetEnvironmentMappingImage(ZGLImageObject*, u32) override {
        Note("SetEnvironmentMappingImage", 0);
    }
    void SetEnvironmentMappingMatrix(const float*) override {
        Note("SetEnvironmentMappingMatrix", 0);
    }
    void SetOffsetBorderColor(u32) override { Note("SetOffsetBorderColor", 0); }
    void SetOffsetBorderCoefficient(float, float) override {
        Note("SetOffsetBorderCoefficient", 0);
    }
    // Clears the whole structure, so the caller sees zeros and not what its memory held before.
    void GetRenderingCapacity(S3DRenderingCapacity* out) override {
        *out = {};
        Note("GetRenderingCapacity", 0);
    }
    i32 CurrentParallaxView() override { return Note("CurrentParallaxView", parallaxView); }
    NBXError SelectParallaxView(i32 view) override {
        parallaxView = view;
        return Note("SelectParallaxView", 0);
    }
    NBXError SetRenderingBufferSize(i32) override { return Note("SetRenderingBufferSize", 0); }
    NBXError Begin3DRenderer(u64) override { return Note("Begin3DRenderer", 0); }
    NBXError End3DRenderer(u64) override { return Note("End3DRenderer", 0); }
    NBXObject* GetRenderDevice(u32, u32) override { return Note("GetRenderDevice", nullptr); }

private:
    // T comes from the second argument, so one helper serves integers, pointers, doubles and bool.
    // A nullptr argument yields a null pointer constant that converts to the caller's return type.
    // The result is copied before the name is appended.
    template <class T>
    T Note(const char* name, T result) {
        calls.emplace_back(name);
        return result;
    }
};

}  // namespace ZerovaGL::testing
