// A view producer for the engine-window tests: it renders nothing, keeps a
// log of the calls the window makes, and maps view to client coordinates
// as client = view * scale + offset, so conversions show in the listeners'
// positions.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "graphics/window/core/view_producer.h"

namespace window_testing {

// A test steers the window through the public fields, such as flags, scale and beginResult, and
// afterwards reads back the sizes, the render target and the log. Only the log is guarded by
// logLock; the other fields are plain members.
class FakeViewProducer : public ZerovaGL::ZGLWindowViewProducer {
public:
    // Its own class record, so that casts can name it.
    static inline const NBXClassInfo classInfo = {"FakeViewProducer", &NBXObject::classInfo,
                                                  nullptr};
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override {
        return nbxRecordIsKindOf(&classInfo, record);
    }
    // Gives the address of this object for its own record or a base's record, and null for any
    // other.
    void* DynamicCast(const NBXClassInfo* record) override {
        return IsKindOf(record) ? static_cast<void*>(this) : nullptr;
    }

    u64 GetProducerFlags() override { return flags; }
    // Sizes are stored without a log entry; GetViewRect later returns this one as a rectangle
    // starting at 0, 0.
    void SetViewSize(ZerovaGL::ZGLAbstractWindow*, i32 width, i32 height) override {
        viewWidth = width;
        viewHeight = height;
    }
    void SetClientSize(ZerovaGL::ZGLAbstractWindow*, i32 width, i32 height) override {
        clientWidth = width;
        clientHeight = height;
    }
    i32 AttachWindow(ZerovaGL::ZGLAbstractWindow*) override {
        Log("attach");
        return 0;
    }
    void DetachWindow(ZerovaGL::ZGLAbstractWindow*) override { Log("detach"); }
    void OnWindowMoved(ZerovaGL::ZGLAbstractWindow*) override {}
    // The request is logged and then answered with false, so a test can see that it was made
    // although no mode changes.
    bool EnterFullScreen(ZerovaGL::ZGLAbstractWindow*, i32, i32, bool, const char16_t*) override {
        Log("enter-full-screen");
        return false;
    }
    void LeaveFullScreen(ZerovaGL::ZGLAbstractWindow*) override { Log("leave-full-screen"); }
    void GetViewRect(Rect* out) override { *out = {0, 0, viewWidth, viewHeight}; }
    bool GetDisplayRect(Rect*) override { return false; }
    // The elements go in the order a11, a21, a12, a22, a13, a23: scale on the diagonal, offset as
    // the translation. This must describe the same mapping as ViewToClient.
    void GetViewTransform(ZerovaGL::ZGLAffine* out) override {
        *out = {
            static_cast<float>(scale), 0, 0, static_cast<float>(scale), static_cast<float>(offset),
            static_cast<float>(offset)};
    }
    ZerovaGL::Vector2D* ViewToClient(ZerovaGL::Vector2D* p) override {
        // With the default scale 2 and offset 10, the view point (3, 4) becomes (16, 18). The
        // point is changed in place and returned.
        p->x = p->x * scale + offset;
        p->y = p->y * scale + offset;
        return p;
    }
    ZerovaGL::Vector2D* ClientToView(ZerovaGL::Vector2D* p) override {
        // The exact inverse: the offset comes off before the division, so (16, 18) returns to (3,
        // 4). A test must not set scale to 0.
        p->x = (p->x - offset) / scale;
        p->y = (p->y - offset) / scale;
        return p;
    }
    i32 BeginRender(ZerovaGL::ZGLAbstractWindow*) override {
        // Logged before the answer is given, so the attempt shows even when a test sets
        // beginResult to another value.
        Log("begin");
        return beginResult;
    }
    void EndRender(ZerovaGL::ZGLAbstractWindow*) override { Log("end"); }
    // A token the paint listeners receive; nothing draws through it.
    ZerovaGL::ZGLPaintContextInterface* GetRenderContext(ZerovaGL::ZGLAbstractWindow*, i32, u32,
                                                         ZerovaGL::ZGLImageObject* target,
                                                         ZerovaGL::ZGLImageObject*,
                                                         ZerovaGL::ZGLImageObject*,
                                                         ZerovaGL::ZGLImageObject*) override {
        // Remembers the latest target for the test to compare; the context returned is the same
        // token on every call.
        renderTarget = target;
        return Context();
    }
    void ReleaseRenderContext(ZerovaGL::ZGLAbstractWindow*, ZerovaGL::ZGLPaintContextInterface*,
                              i32) override {}
    ZerovaGL::ZGLPaintContextInterface* GetDirectRenderContext(ZerovaGL::ZGLAbstractWindow*, i32,
                                                               u32, ZerovaGL::ZGLImageObject*,
                                                               ZerovaGL::ZGLImageObject*,
                                                               ZerovaGL::ZGLImageObject*,
                                                               ZerovaGL::ZGLImageObject*) override {
        return nullptr;
    }
    void ReleaseDirectRenderContext(ZerovaGL::ZGLAbstractWindow*,
                                    ZerovaGL::ZGLPaintContextInterface*, i32) override {}
    void Present(ZerovaGL::ZGLAbstractWindow*, bool verticalSync, i32 flag) override {
        // Vertical sync on with flag 0 is logged as present:1:0.
        Log("present:" + std::to_string(verticalSync ? 1 : 0) + ":" + std::to_string(flag));
    }
    [[nodiscard]] NBXError EnableZBuffer(ZerovaGL::ZGLAbstractWindow*, bool) override {
        return NBX_SUCCESS;
    }
    [[nodiscard]] NBXError SetLayered(ZerovaGL::ZGLAbstractWindow*, bool on) override {
        // The requested state is logged whatever layeredAnswer says, so a test can make the call
        // fail and still see what was asked.
        Log(on ? "layered" : "not-layered");
        return layeredAnswer;
    }
    [[nodiscard]] NBXError SetStereoDisplayMode(ZerovaGL::ZGLAbstractWindow*, const char16_t*,
                                                i64) override {
        return NBX_FAILURE;
    }
    bool IsStereo() override { return false; }
    bool IsSupportedStereoDisplayMode(ZerovaGL::ZGLAbstractWindow*, const char16_t*) override {
        return false;
    }
    i32* GetAspectSize(i32 (*out)[2]) override {
        (*out)[0] = aspectWidth;
        (*out)[1] = aspectHeight;
        // The array decays to a pointer to its first element, so the caller gets back its own
        // storage.
        return *out;
    }
    i32 GetProducerStatus() override { return 0; }

    ZerovaGL::ZGLPaintContextInterface* Context() {
        // This is the address of an int, not a real interface object. It may be compared or passed
        // along, but calling a method through it would be undefined behaviour.
        return reinterpret_cast<ZerovaGL::ZGLPaintContextInterface*>(&contextToken);
    }
    void Log(const std::string& entry) {
        std::lock_guard<std::mutex> guard(logLock);
        log.push_back(entry);
    }
    std::vector<std::string> TakeLog() {
        std::lock_guard<std::mutex> guard(logLock);
        std::vector<std::string> out;
        // The swap under the lock empties the log, so each call returns just the entries added
        // since the previous one, and the caller's vector is independent of later logging.
        out.swap(log);
        return out;
    }

    u64 flags = 0;
    double scale = 2.0;
    double offset = 10.0;
    i32 beginResult = 0;
    NBXError layeredAnswer = NBX_SUCCESS;
    i32 aspectWidth = 4;
    i32 aspectHeight = 3;
    i32 viewWidth = 0;
    i32 viewHeight = 0;
    i32 clientWidth = 0;
    i32 clientHeight = 0;
    ZerovaGL::ZGLImageObject* renderTarget = nullptr;

private:
    // Only its address matters; the value is not read.
    int contextToken = 0;
    std::mutex logLock;
    std::vector<std::string> log;
};

}  // namespace window_testing
