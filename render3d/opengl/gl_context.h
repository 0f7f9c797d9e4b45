// ZGLOpenGLContext: an OpenGL context that lives on a thread of its own.
// OpenGL calls are legal only there: other threads hand procedures to it
// (PostProcedure), and resources bound to the context learn through the
// device's notify list when it goes away. Every context is in one
// process-wide list.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "pixel/image_buffer.h"
#include "render3d/custom_shader.h"
#include "render3d/render_device.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/reference.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class S3DRenderBufferedContext;
class ZGLOpenGLContext;
class ZGLOpenGLFrameBuffer;
class ZGLOpenGLViewState;

// A linked shader program of a context: its OpenGL name and the context it
// was made on (null allowed). The shader classes of the renderers derive
// from it.
class ZGLOpenGLShaderProgram : public S3DCustomShader {
    NBX_DECLARE_CLASS()

public:
    ZGLOpenGLShaderProgram(ZGLOpenGLContext* context, u32 program)
        : context(context), program(program) {}
    // Deletes the program name; on the context's thread.
    ~ZGLOpenGLShaderProgram() override;

    ZGLOpenGLContext* context;
    u32 program;  // 0: not linked
};

class ZGLOpenGLContext : public S3DRenderDevice {
    NBX_DECLARE_CLASS()

public:
    // PostProcedure flags.
    static constexpr u32 kPostWait = 1;

    // Keeps a context's object from being freed while a thread other than
    // the context's uses it: the context's deletion waits until its pins
    // are gone (its posts may fail meanwhile, once its thread has ended).
    // Hold a pin only while using the context.
    class Pin {
    public:
        Pin() = default;
        Pin(Pin&& other) noexcept : context(other.context) { other.context = nullptr; }
        Pin& operator=(Pin&& other) noexcept;
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        ~Pin() { Reset(); }

        ZGLOpenGLContext* Get() const { return context; }
        ZGLOpenGLContext* operator->() const { return context; }
        explicit operator bool() const { return context != nullptr; }
        void Reset();

    private:
        friend class ZGLOpenGLContext;
        explicit Pin(ZGLOpenGLContext* context) : context(context) {}
        ZGLOpenGLContext* context = nullptr;
    };
    // The context `device` refers to, pinned; empty when it has none or
    // the context is going (its deletion clears its references).
    static Pin PinTarget(const SSystem::SSmartReference<ZGLOpenGLContext>& device);
    // The head of the process's context list, pinned, or empty.
    static Pin PinFirst();

    // Starts the context's thread and makes the context there; null (the
    // reason on the debug output) when the system offers no OpenGL. Fills
    // the process's entry-point table.
    static ZGLOpenGLContext* Create();
    // Tells the bound resources, runs what is still queued, releases the
    // context and ends its thread; then clears every reference to it and
    // waits for its pins. Not on the context's own thread.
    ~ZGLOpenGLContext() override;

    // True on the context's thread while the context lives there.
    virtual bool IsCurrent();
    // Runs the procedure (OnBegin, Run, OnEnd) on the context's thread: at
    // once when called there, else queued; with kPostWait the caller waits
    // until it has run. 0 handed over; 1 when the thread has stopped (the
    // procedure is then untouched).
    [[nodiscard]] virtual NBXError PostProcedure(SSystem::SProcedure* procedure, u32 flags);

    // The view state of the renderer that set up its projection last; its
    // depth coefficients convert depth read-backs.
    virtual void SetViewState(ZGLOpenGLViewState* state) { currentViewState = state; }
    ZGLOpenGLViewState* GetViewState() const { return currentViewState; }

    // Binds the frame buffer's name, or the window's frame buffer for null.
    virtual void BindFrameBuffer(ZGLOpenGLFrameBuffer* frameBuffer);
    // Makes the program current (null: none); glUseProgram is only issued
    // where shader programs are usable.
    virtual void UseProgram(ZGLOpenGLShaderProgram* program);
    // The buffered renderer whose state the context's renderer holds.
    virtual void SetLoadedRenderer(S3DRenderBufferedContext* renderer) {
        loadedRenderer = renderer;
    }
    S3DRenderBufferedContext* GetLoadedRenderer() const { return loadedRenderer; }
    ZGLOpenGLShaderProgram* GetCurrentProgram() const { return currentProgram; }

    // The program table, sorted by name; it owns the programs, which are
    // deleted on the context's thread when it stops. AddProgram replaces a
    // program of the same name; 1 when it cannot be stored (the program is
    // deleted then).
    [[nodiscard]] NBXError AddProgram(const char16_t* name, ZGLOpenGLShaderProgram* program);
    ZGLOpenGLShaderProgram* FindProgram(const char16_t* name);

    // Lays `out` out as width x height pixels of `depth` bits over the
    // context's scratch block, which grows (from 64 KiB, doubling) when it
    // is short; one read-back at a time. 1 (no pixels) when it cannot.
    [[nodiscard]] NBXError PrepareScratchImage(ZGLImageBuffer& out, u32 format, u32 depth,
                                               i32 width, i32 height);

    // Runs what is queued, releases the context and ends the thread; later
    // posts fail. Called by the destructor; idempotent.
    void Stop();

    // Capabilities, from the version, the extensions and the renderer
    // switches.
    u8 nonPowerOf2 = 0;
    u8 index32 = 0;
    u8 depthTexture = 0;
    // Textures may be stored blue-first (GL_BGRA as the internal format);
    // most drivers refuse that, and blue-first images are then stored as
    // RGBA from the start.
    u8 bgraStorage = 0;
    u8 capacityFlag = 0;
    int textureUnits = 1;
    int capacityValue = 0;
    // Video memory held by textures and by vertex and index buffers; the
    // releases of resources lower them from any thread.
    std::atomic<u32> textureBytes{0};
    std::atomic<u32> texturePeak{0};
    std::atomic<u32> bufferBytes{0};
    std::atomic<u32> bufferPeak{0};
    // The three default programs (plain, Gouraud, Phong), held by the
    // program table.
    ZGLOpenGLShaderProgram* defaultPrograms[3] = {};
    // Render-state caches of the renderers' draw paths: blend set to
    // (GL_ONE, GL_ONE_MINUS_SRC_ALPHA), face culling and the culled face,
    // and the depth mode (0 test and write, 0x20000 no test, 0x40000 test
    // without writing; kDepthModeUnknown until a path sets it).
    static constexpr u32 kDepthModeUnknown = 0xFFFFFFFF;
    u8 blendPremultiplied = 0;
    u8 cullEnabled = 0;
    u32 cullFace = 0x0405;  // GL_BACK
    u32 depthMode = kDepthModeUnknown;
    // The vertex-buffer resource whose buffers are bound, and its partner
    // word; cleared when that resource's buffers are deleted.
    const void* boundBuffers = nullptr;
    u32 boundBuffersPartner = 0;
    // The element type of the bound buffers, and the buffer mesh whose
    // attribute pointers are set with its two morph frames (-1: none).
    u32 boundElementType = 0;
    i32 drawnPrimitive = -1;
    i32 drawnFrames[2] = {-1, -1};
    // Read-back conversion space.
    SSystem::SArray<u8> scratch;
    ZGLOpenGLContext* nextContext = nullptr;

private:
    struct Job {
        SSystem::SProcedure* procedure;
        bool* done;  // set after OnEnd when the poster waits
    };
    enum class State { Starting, Running, Stopped };

    ZGLOpenGLContext() = default;
    // A pin of this context, found under the process lock (held); empty
    // once it is closing.
    Pin PinLocked();
    // After Stop: resources linked since are released, the references are
    // cleared and no pin is given any more; returns when the pins are gone.
    void Close();
    void ThreadBody();
    void ReadCapabilities();
    // Fills the default-program slots the driver and the switches allow.
    void CompileDefaultPrograms();
    void ReleasePrograms();
    static void RunProcedure(SSystem::SProcedure* procedure);

    ZGLOpenGLViewState* currentViewState = nullptr;
    ZGLOpenGLShaderProgram* currentProgram = nullptr;
    S3DRenderBufferedContext* loadedRenderer = nullptr;
    SSystem::STagSortArray<ZGLOpenGLShaderProgram> programs;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    State state = State::Starting;
    bool stopRequested = false;
    std::thread thread;
    std::thread::id threadId;
    // Set under the process lock by Close; pins counted under pinMutex.
    bool closing = false;
    std::mutex pinMutex;
    std::condition_variable pinsGone;
    u32 pins = 0;
};

// The first context of the list that is current on the calling thread, or
// null.
ZGLOpenGLContext* zglGetCurrentOpenGLContext();

// The head of the process's context list (the context made last), or null.
ZGLOpenGLContext* zglGetFirstOpenGLContext();

// Hands a destroyer over: run at once when a context is current on this
// thread (0), else posted to the first context (its result). With no
// context, or when the post fails, nothing is run and the procedure is
// disposed of through its OnEnd (1).
NBXError zglPostOpenGLProcedure(SSystem::SProcedure* procedure);

// Video-memory accounting of a context: adds to a count and lets its peak
// follow; subtracts without going below 0.
void zglAddVideoBytes(std::atomic<u32>& bytes, std::atomic<u32>& peak, u32 count);
void zglSubtractVideoBytes(std::atomic<u32>& bytes, u32 count);

// Hands a resource's destroyer to the context its names belong to (pinned
// or current). Without that context (it is gone), or when it has stopped,
// the names went with it: the destroyer is then only disposed of, never
// handed to another context, whose own objects may bear the same names.
void zglPostDestroyer(SSystem::SProcedure* destroyer, ZGLOpenGLContext* context);

}  // namespace ZerovaGL
