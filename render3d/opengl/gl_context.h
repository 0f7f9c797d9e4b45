// ZGLOpenGLContext: an OpenGL context that lives on a thread of its own.
// OpenGL calls are legal only there: other threads hand procedures to it
// (PostProcedure), and resources bound to the context learn through the
// device's notify list when it goes away. Every context is in one
// process-wide list.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "pixel/image_buffer.h"
#include "render3d/render_device.h"
#include "runtime/memory/array.h"
#include "runtime/thread/procedure.h"

namespace ZerovaGL {

class ZGLOpenGLViewState;

class ZGLOpenGLContext : public S3DRenderDevice {
    NBX_DECLARE_CLASS()

public:
    // PostProcedure flags.
    static constexpr u32 kPostWait = 1;

    // Starts the context's thread and makes the context there; null (the
    // reason on the debug output) when the system offers no OpenGL. Fills
    // the process's entry-point table.
    static ZGLOpenGLContext* Create();
    // Tells the bound resources, runs what is still queued, releases the
    // context and ends its thread. Not on the context's own thread.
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
    u8 capacityFlag = 0;
    int textureUnits = 1;
    int capacityValue = 0;
    // Video memory held by textures and by vertex and index buffers.
    u32 textureBytes = 0;
    u32 texturePeak = 0;
    u32 bufferBytes = 0;
    u32 bufferPeak = 0;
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
    void ThreadBody();
    void ReadCapabilities();
    static void RunProcedure(SSystem::SProcedure* procedure);

    ZGLOpenGLViewState* currentViewState = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queue;
    State state = State::Starting;
    bool stopRequested = false;
    std::thread thread;
    std::thread::id threadId;
};

// The first context of the list that is current on the calling thread, or
// null.
ZGLOpenGLContext* zglGetCurrentOpenGLContext();

// Hands a destroyer over: run at once when a context is current on this
// thread (0), else posted to the first context (its result). With no
// context, or when the post fails, nothing is run and the procedure is
// disposed of through its OnEnd (1).
NBXError zglPostOpenGLProcedure(SSystem::SProcedure* procedure);

}  // namespace ZerovaGL
