/*
 * Gives each OpenGL context a thread of its own and carries work over to it. Create starts the
 * thread, waits until ThreadBody has the platform context, entry points, capabilities and default
 * programs ready, and only then links the context into the process list. From there PostProcedure
 * feeds a queue that ThreadBody drains, and the destroyers of resources travel the same way.
 * Deletion runs in the opposite direction: resources let go, the context leaves the list, the
 * queue runs out, and references and pins go last. The process critical section guards the list
 * and the program table, the context's mutex its state and queue; where both are held, the process
 * lock is taken first.
 */
#include "render3d/opengl/gl_context.h"

#include <chrono>
#include <string>
#include <system_error>

#include "render3d/opengl/gl_default_shader.h"
#include "render3d/opengl/gl_entry_points.h"
#include "render3d/opengl/gl_frame_buffer.h"
#include "render3d/opengl/gl_platform_context.h"
#include "render3d/renderer_switches.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

const NBXClassInfo ZGLOpenGLContext::classInfo = {"ZerovaGL::ZGLOpenGLContext",
                                                  &S3DRenderDevice::classInfo, nullptr};
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLOpenGLShaderProgram, ZerovaGL::S3DCustomShader);

namespace {

// The process's contexts, linked through nextContext; changed and read
// under the process critical section.
ZGLOpenGLContext* contextListHead = nullptr;

// Walks the links instead of the contexts, so the head needs no special case: `link` is first the
// address of contextListHead, then that of the nextContext before the candidate. A context that
// never got listed, as when Create fails, is simply not found.
void Unlist(ZGLOpenGLContext* context) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (ZGLOpenGLContext** link = &contextListHead; *link; link = &(*link)->nextContext) {
        if (*link == context) {
            *link = context->nextContext;
            context->nextContext = nullptr;
            return;
        }
    }
}

// Whether the current context stores textures blue-first: a proxy level
// of GL_BGRA storage, asked without a diagnostic (a refusal is the answer,
// not a failure) and with no error left behind.
bool ProbeBlueFirstStorage() {
    // Errors of earlier calls would be taken for the probe's answer, so they are drained first.
    // The limit of 8 keeps the loop finite should glGetError go on reporting.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // A proxy target only checks whether the image would be accepted: it allocates nothing and
    // leaves the bound texture alone.
    glTexImage2D(GL_PROXY_TEXTURE_2D, 0, GL_BGRA, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    bool taken = glGetError() == GL_NO_ERROR;
    // A refused proxy may raise no error and report width 0 instead, so the 1 asked for must also
    // read back.
    if (taken) {
        GLint width = 0;
        glGetTexLevelParameteriv(GL_PROXY_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        taken = glGetError() == GL_NO_ERROR && width == 1;
    }
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return taken;
}

// Deletes a program name on the context's thread.
class ProgramDestroyer : public SSystem::SProcedure {
public:
    // Holds the bare name, not the program object, which is already gone when the procedure runs
    // on the other thread.
    explicit ProgramDestroyer(u32 program) : program(program) {}
    NBXError Run() override {
        if (zglEntryPoints.glDeleteProgram) {
            zglEntryPoints.glDeleteProgram(program);
            zglCheckOpenGLError("glDeleteProgram");
        }
        return NBX_SUCCESS;
    }
    // The procedure owns itself: it must come from new, and OnEnd must be called exactly once,
    // whether or not Run was, with no access afterwards.
    void OnEnd() override { delete this; }

private:
    u32 program;
};

}  // namespace

ZGLOpenGLShaderProgram::~ZGLOpenGLShaderProgram() {
    // ReleasePrograms deletes the name itself and zeroes it before the object is deleted; such a
    // program ends here without posting.
    if (!program)
        return;
    auto* destroyer = new ProgramDestroyer(program);
    program = 0;
    if (!destroyer)
        return;
    if (!context) {
        NBX_IGNORE_STATUS(zglPostOpenGLProcedure(destroyer), "disposed of when nowhere to run");
        return;
    }
    // The program's own context, while it is there; a context that went
    // took its programs with it.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    // The stored pointer is only compared, never followed, until it turns up in the list. Holding
    // the lock through the post keeps the context there, since its destructor needs the same lock
    // to unlist it.
    for (ZGLOpenGLContext* c = contextListHead; c; c = c->nextContext) {
        if (c == context) {
            zglPostDestroyer(destroyer, context);
            return;
        }
    }
    destroyer->OnEnd();
}

// The lock covers the read alone and does not keep the returned context alive; PinFirst does.
ZGLOpenGLContext* zglGetFirstOpenGLContext() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return contextListHead;
}

ZGLOpenGLContext* ZGLOpenGLContext::Create() {
    auto* context = new ZGLOpenGLContext;
    if (!context)
        return nullptr;
    try {
        context->thread = std::thread(&ZGLOpenGLContext::ThreadBody, context);
    } catch (const std::system_error&) {
        SSystem::DebugPrint("OpenGL: no thread for the context\n");
        delete context;
        return nullptr;
    }
    bool running;
    {
        std::unique_lock<std::mutex> lock(context->mutex);
        // ThreadBody leaves Starting for Running or Stopped and notifies after either. The
        // predicate also covers a thread that was done before this wait began.
        context->changed.wait(lock, [context] { return context->state != State::Starting; });
        running = context->state == State::Running;
    }
    // Startup failed on the thread. The destructor joins it before the object is freed.
    if (!running) {
        delete context;
        return nullptr;
    }
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    context->nextContext = contextListHead;
    contextListHead = context;
    return context;
}

// The order counts: destroyers posted by the resources need a running thread, unlisting keeps list
// searches from finding a context about to stop, and Close may only drop late resources once the
// thread has ended.
ZGLOpenGLContext::~ZGLOpenGLContext() {
    // Resources give up their objects first; what they post still runs.
    ReleaseNotifyList();
    Unlist(this);
    Stop();
    Close();
}

void ZGLOpenGLContext::Close() {
    {
        // Pins are handed out under this same lock. A pin is therefore either counted before the
        // wait below or refused because `closing` is set.
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        // Resources made while the queue ran out: their names went with
        // the context.
        ReleaseNotifyList();
        closing = true;
        // A resource its owner is deleting on another thread finds no
        // context from now on, and drops what it would have posted.
        if (SSystem::SReference* head = GetHeadReference())
            head->DetachAll();
    }
    // The process lock is released by now, so a pin's holder that needs it can still finish and
    // let go.
    std::unique_lock<std::mutex> lock(pinMutex);
    pinsGone.wait(lock, [this] { return pins == 0; });
}

ZGLOpenGLContext::Pin& ZGLOpenGLContext::Pin::operator=(Pin&& other) noexcept {
    // Without this test a self-assignment would give the pin back and end up empty.
    if (this != &other) {
        Reset();
        context = other.context;
        other.context = nullptr;
    }
    return *this;
}

void ZGLOpenGLContext::Pin::Reset() {
    if (!context)
        return;
    ZGLOpenGLContext* const pinned = context;
    // Cleared before the count drops, so a second Reset, such as the destructor's, does nothing.
    context = nullptr;
    // The count falls and the notification goes out under pinMutex: Close cannot return, and the
    // members used here cannot be destroyed, while the lock is held.
    std::lock_guard<std::mutex> lock(pinned->pinMutex);
    if (--pinned->pins == 0)
        pinned->pinsGone.notify_all();
}

ZGLOpenGLContext::Pin ZGLOpenGLContext::PinLocked() {
    if (closing)
        return Pin();
    // `closing` is covered by the process lock, but the count needs pinMutex as well, because
    // Reset lowers it without the process lock.
    std::lock_guard<std::mutex> lock(pinMutex);
    ++pins;
    return Pin(this);
}

ZGLOpenGLContext::Pin ZGLOpenGLContext::PinTarget(
    const SSystem::SSmartReference<ZGLOpenGLContext>& device) {
    // Close clears the references under this lock, so a context read from `device` here cannot be
    // freed before it is pinned.
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ZGLOpenGLContext* context = device.Get();
    return context ? context->PinLocked() : Pin();
}

ZGLOpenGLContext::Pin ZGLOpenGLContext::PinFirst() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return contextListHead ? contextListHead->PinLocked() : Pin();
}

void ZGLOpenGLContext::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Only a request: ThreadBody obeys it once its queue is empty.
        stopRequested = true;
    }
    changed.notify_all();
    // True of a context whose thread never started, and of a second call after the join.
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id()) {
        // The thread cannot wait for itself; it ends once the queue is empty.
        SSystem::DebugPrint("OpenGL: a context was stopped on its own thread\n");
        thread.detach();
        return;
    }
    thread.join();
}

// False on the context's own thread too while it is starting up and after its queue has run out.
bool ZGLOpenGLContext::IsCurrent() {
    std::lock_guard<std::mutex> lock(mutex);
    return state == State::Running && threadId == std::this_thread::get_id();
}

NBXError ZGLOpenGLContext::PostProcedure(SSystem::SProcedure* procedure, u32 flags) {
    if (!procedure)
        return NBX_FAILURE;
    std::unique_lock<std::mutex> lock(mutex);
    // The state decides, not stopRequested: procedures posted while the queue runs out are still
    // accepted and run.
    if (state != State::Running)
        return NBX_FAILURE;
    // Queued with kPostWait, a procedure from this thread would wait for itself forever. Running
    // it at once also puts it ahead of everything queued. The mutex is released first because the
    // procedure may post again.
    if (threadId == std::this_thread::get_id()) {
        lock.unlock();
        RunProcedure(procedure);
        return NBX_SUCCESS;
    }
    // The flag lives on this stack frame. The queue gets its address only when the caller stays
    // here until it is set.
    bool done = false;
    queue.push_back({procedure, (flags & kPostWait) ? &done : nullptr});
    // One condition variable serves the context's thread, waiting posters and Create, so waking a
    // single waiter could pick the wrong one.
    changed.notify_all();
    if (flags & kPostWait)
        changed.wait(lock, [&done] { return done; });
    return NBX_SUCCESS;
}

// OnEnd may delete the procedure, so it comes last and nothing reads the procedure after it.
void ZGLOpenGLContext::RunProcedure(SSystem::SProcedure* procedure) {
    procedure->OnBegin();
    NBX_IGNORE_STATUS(procedure->Run(), "a posted procedure reports to its poster itself");
    procedure->OnEnd();
}

void ZGLOpenGLContext::ThreadBody() {
    std::string error;
    std::unique_ptr<ZGLPlatformContext> platform = ZGLPlatformContext::Make(error);
    if (!platform) {
        SSystem::DebugPrint("OpenGL: %s\n", error.c_str());
        std::lock_guard<std::mutex> lock(mutex);
        state = State::Stopped;
        changed.notify_all();
        return;
    }
    // The entry points come first: reading the capabilities and compiling the programs both look
    // at what the table found.
    zglFillEntryPoints(&ZGLPlatformContext::GetProcAddress);
    ReadCapabilities();
    CompileDefaultPrograms();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set in the same locked step as Running, so IsCurrent never sees a running context
        // without its thread id.
        threadId = std::this_thread::get_id();
        state = State::Running;
    }
    changed.notify_all();

    for (;;) {
        std::unique_lock<std::mutex> lock(mutex);
        // Wakes for a job or a stop request; after 50 ms with neither, the platform's messages get
        // their turn, with the mutex released so that posters are not held up.
        if (!changed.wait_for(lock, std::chrono::milliseconds(50),
                              [this] { return stopRequested || !queue.empty(); })) {
            lock.unlock();
            platform->PumpMessages();
            continue;
        }
        // Tested instead of stopRequested, so a stop takes effect only after the last queued job.
        if (queue.empty()) {
            // Stopped with nothing left: later posts fail at once.
            state = State::Stopped;
            break;
        }
        // Copied and popped before it runs: the procedure may post more, and job.done must stay
        // readable after the procedure has deleted itself.
        const Job job = queue.front();
        queue.pop_front();
        lock.unlock();
        RunProcedure(job.procedure);
        if (job.done) {
            lock.lock();
            *job.done = true;
            lock.unlock();
            changed.notify_all();
        }
    }
    changed.notify_all();
    // The programs go while their context is still current.
    {
        // The raw pointers are cleared before the programs they name are deleted.
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        currentProgram = nullptr;
        for (ZGLOpenGLShaderProgram*& program : defaultPrograms)
            program = nullptr;
    }
    ReleasePrograms();
    platform.reset();
}

void ZGLOpenGLContext::CompileDefaultPrograms() {
    if (!zglEntryPoints.hasShaderPrograms)
        return;
    const S3DRenderer::RendererSwitches& switches = S3DRenderer::GetRendererSwitches();
    // The index ties four things together: the name, the switch, the Kind value and the
    // defaultPrograms slot. With stdGouraudShader at 1, for instance, slot 1 stays null while 0
    // and 2 are still tried; a failed compile leaves its slot null as well.
    static const char16_t* const kNames[3] = {u"#default plain", u"#default gouraud",
                                              u"#default phong"};
    const bool wanted[3] = {true, switches.stdGouraudShader != 1, switches.stdPhongShader != 1};
    for (int kind = 0; kind < 3; ++kind) {
        if (!wanted[kind])
            continue;
        ZGLOpenGLDefaultShader* shader =
            ZGLOpenGLDefaultShader::Compile(this, static_cast<ZGLOpenGLDefaultShader::Kind>(kind));
        // The table deletes a program it cannot store.
        if (shader && AddProgram(kNames[kind], shader) == NBX_SUCCESS)
            defaultPrograms[kind] = shader;
    }
}

void ZGLOpenGLContext::ReleasePrograms() {
    for (;;) {
        ZGLOpenGLShaderProgram* program = nullptr;
        {
            SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
            const u32 count = programs.GetLength();
            // Each round takes the last entry and drops the lock again before deleting; an empty
            // table ends the loop.
            if (count == 0)
                return;
            // The element keeps a null value; the program is deleted outside the lock.
            program = programs[count - 1]->value;
            programs[count - 1]->value = nullptr;
            programs.RemoveAt(count - 1);
        }
        if (program) {
            // On this thread the name is deleted at once.
            const u32 name = program->program;
            // Zeroed so that the destructor posts nothing: the context no longer accepts posts
            // here, and the name would be dropped instead of deleted.
            program->program = 0;
            if (name && zglEntryPoints.glDeleteProgram) {
                zglEntryPoints.glDeleteProgram(name);
                zglCheckOpenGLError("glDeleteProgram");
            }
            delete program;
        }
    }
}

void ZGLOpenGLContext::BindFrameBuffer(ZGLOpenGLFrameBuffer* frameBuffer) {
    if (!zglEntryPoints.hasFramebufferObjects)
        return;
    zglEntryPoints.glBindFramebuffer(GL_FRAMEBUFFER, frameBuffer ? frameBuffer->GetName() : 0);
    zglCheckOpenGLError("glBindFramebuffer(GL_FRAMEBUFFER)");
}

void ZGLOpenGLContext::UseProgram(ZGLOpenGLShaderProgram* program) {
    // Noted even where glUseProgram is not issued, so GetCurrentProgram still tells what was asked
    // for.
    currentProgram = program;
    if (!zglEntryPoints.hasShaderPrograms)
        return;
    zglEntryPoints.glUseProgram(program ? program->program : 0);
    zglCheckOpenGLError("glUseProgram");
}

NBXError ZGLOpenGLContext::AddProgram(const char16_t* name, ZGLOpenGLShaderProgram* program) {
    if (!program)
        return NBX_FAILURE;
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    ZGLOpenGLShaderProgram* old = programs.GetAs(name);
    // Storing a program again under its own name deletes nothing, so the pointers to it stay.
    if (old && old != program) {
        // The replaced program is deleted: nothing may point to it.
        if (currentProgram == old)
            currentProgram = nullptr;
        for (ZGLOpenGLShaderProgram*& p : defaultPrograms)
            if (p == old)
                p = nullptr;
    }
    return programs.SetAs(name, program) >= 0 ? NBX_SUCCESS : NBX_FAILURE;
}

ZGLOpenGLShaderProgram* ZGLOpenGLContext::FindProgram(const char16_t* name) {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    return programs.GetAs(name);
}

void ZGLOpenGLContext::ReadCapabilities() {
    const GLubyte* versionText = glGetString(GL_VERSION);
    const GLubyte* extensionText = glGetString(GL_EXTENSIONS);
    // glGetString may return null; an empty text keeps null from the parsing helpers.
    const char* version = versionText ? reinterpret_cast<const char*>(versionText) : "";
    const char* extensions = extensionText ? reinterpret_cast<const char*>(extensionText) : "";
    const S3DRenderer::RendererSwitches& switches = S3DRenderer::GetRendererSwitches();
    // A switch value of 1 turns a feature off even where the driver has it. index32 follows its
    // switch alone and asks the driver nothing.
    nonPowerOf2 = (zglVersionAtLeast(version, 2, 0) ||
                   zglHasExtension(extensions, "GL_ARB_texture_non_power_of_two")) &&
                  switches.nonPowerOf2 != 1;
    index32 = switches.elementIndexUint != 1;
    depthTexture =
        zglVersionAtLeast(version, 1, 4) || zglHasExtension(extensions, "GL_ARB_depth_texture");
    bgraStorage = ProbeBlueFirstStorage();
    // Stays 1 if the query fails and writes nothing. Without shader programs the limit of the
    // fixed pipeline is the one that applies.
    GLint units = 1;
    glGetIntegerv(
        zglEntryPoints.hasShaderPrograms ? GL_MAX_TEXTURE_IMAGE_UNITS : GL_MAX_TEXTURE_UNITS,
        &units);
    textureUnits = units > 0 ? units : 1;
    zglCheckOpenGLError("glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS)");
}

// Rows are packed without padding. 300 x 300 pixels of 32 bits give pitchPixel 4, pitchLine 1200
// and 360000 bytes needed, so the block goes 65536, 131072, 262144, 524288. On failure `pixels`
// stays null.
NBXError ZGLOpenGLContext::PrepareScratchImage(ZGLImageBuffer& out, u32 format, u32 depth,
                                               i32 width, i32 height) {
    out.format = format;
    out.depth = depth;
    out.pitchPixel = static_cast<i32>(depth / 8);
    out.width = width;
    out.height = height;
    out.pixels = nullptr;
    const i64 line = i64{width} * (depth / 8);
    const i64 needed = line * height;
    // Negative sizes are ruled out before the cast to u64 could turn them into huge ones, and the
    // line limit makes the later narrowing to i32 exact.
    if (width < 0 || height < 0 || line > 0x7FFFFFFF ||
        static_cast<u64>(needed) > kMaxPixelBlockBytes) {
        out.pitchLine = 0;
        return NBX_FAILURE;
    }
    out.pitchLine = static_cast<i32>(line);
    if (scratch.GetCapacity() < needed) {
        u64 size = 65536;
        while (size < static_cast<u64>(needed))
            size *= 2;
        // The old contents are given up, so an image laid out earlier over this block must no
        // longer be in use.
        scratch.RemoveAll();
        // The doubling is done in 64 bits and checked here, before the size is narrowed to u32.
        if (size > SSystem::kMaxArrayLength || !scratch.Reserve(static_cast<u32>(size)))
            return NBX_FAILURE;
    }
    out.pixels = scratch.GetData();
    return NBX_SUCCESS;
}

ZGLOpenGLContext* zglGetCurrentOpenGLContext() {
    SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
    for (ZGLOpenGLContext* context = contextListHead; context; context = context->nextContext) {
        if (context->IsCurrent())
            return context;
    }
    return nullptr;
}

NBXError zglPostOpenGLProcedure(SSystem::SProcedure* procedure) {
    if (!procedure)
        return NBX_FAILURE;
    NBXError result = NBX_FAILURE;
    bool runHere = false;
    {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        for (ZGLOpenGLContext* context = contextListHead; context && !runHere;
             context = context->nextContext)
            runHere = context->IsCurrent();
        // Posted under the lock, so that the first context cannot go meanwhile.
        if (!runHere && contextListHead)
            result = contextListHead->PostProcedure(procedure, 0);
    }
    // Run after the lock is released, so the procedure does not hold up every other user of the
    // process lock.
    if (runHere) {
        procedure->OnBegin();
        NBX_IGNORE_STATUS(procedure->Run(), "a destroyer has no one to report to");
        procedure->OnEnd();
        return NBX_SUCCESS;
    }
    if (result != NBX_SUCCESS) {
        // Nowhere to run it: dispose of it rather than lose it.
        procedure->OnEnd();
    }
    return result;
}

// fetch_add returns the old count, hence the second addition. With 100 bytes, 50 more and a peak
// of 120, the peak is raised to 150. If another thread makes it 200 first, the failed exchange
// reloads `top` with 200 and the loop ends.
void zglAddVideoBytes(std::atomic<u32>& bytes, std::atomic<u32>& peak, u32 count) {
    const u32 now = bytes.fetch_add(count) + count;
    u32 top = peak.load();
    while (now > top && !peak.compare_exchange_weak(top, now)) {
    }
}

// Taking 150 from 100 gives 0 instead of wrapping around to a huge count. A failed exchange
// reloads `old`, and the difference is worked out afresh.
void zglSubtractVideoBytes(std::atomic<u32>& bytes, u32 count) {
    u32 old = bytes.load();
    while (!bytes.compare_exchange_weak(old, old > count ? old - count : 0)) {
    }
}

void zglPostDestroyer(SSystem::SProcedure* destroyer, ZGLOpenGLContext* context) {
    if (!destroyer)
        return;
    // A refused post leaves the procedure untouched, so OnEnd is called here; after a successful
    // one the context's thread calls it, and the destroyer may already be gone.
    if (!context || context->PostProcedure(destroyer, 0) != NBX_SUCCESS)
        destroyer->OnEnd();
}

}  // namespace ZerovaGL
