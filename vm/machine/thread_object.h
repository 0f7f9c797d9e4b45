// ULCZerova2::ThreadObject: one execution context with everything that
// makes it a script thread: its stack (the buffer, ending at 16 MiB in the
// object's own handle space), the context shell, an operating-system thread
// that runs it freely or the caller's thread frame by frame, the script
// object whose methods it runs (1 initialiser, 0 body, 2 finaliser), a
// table of named values, and its saved record.
//
// The procedure the operating-system thread runs is a member rather than a
// base, because the shell's Run and the procedure's Run share a name.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "runtime/thread/procedure.h"
#include "runtime/thread/sync.h"
#include "vm/object/buffer_object.h"
#include "vm/processor/context_shell.h"

namespace SSystem {
class SThread;
}

namespace ULCZerova2 {

class ThreadObject : public BufferObject,
                     public ULCZerova2Processor::ContextShell,
                     public SSystem::SSynchronismInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;
    // The context inside must start on a 16-byte boundary.
    static void* operator new(std::size_t bytes) noexcept;
    static void operator delete(void* block) noexcept;

    static constexpr u32 kStackEnd = 0x1000000;
    enum : u32 { kPhaseIdle = 0, kPhaseInitializer = 1, kPhaseBody = 2, kPhaseFinalizer = 3 };

    ThreadObject();
    ~ThreadObject() override;

    virtual void AttachMachine(VirtualMachine* vm);
    virtual const char16_t* Call(u32 offset, u32 handle, const u64* args, int count);
    virtual const char16_t* CallVirtualMethod(u32 objectOffset, u32 objectHandle, int slot,
                                              const u64* args, int count);
    virtual const char16_t* RunToFrameEnd();
    virtual const char16_t* RunFinalizer();
    virtual const char16_t* BeginThread(Context* caller, u64 object);
    virtual const char16_t* BeginFrameThread(Context* caller, u64 object, u32 stackSize);
    virtual const char16_t* ContinueFrameThread(Context* caller);
    virtual const char16_t* ThrowException(Context* caller, u64 messageAddress);
    virtual bool IsRunning();

    // Ends the operating-system thread (waiting for it) and detaches the
    // machine. Refuses (false) when called from that very thread.
    [[nodiscard]] bool Abort();
    // Asks a free thread that runs on its own operating-system thread to
    // sit still and waits for it; the run mode it had, to go on in. In its
    // loop (run mode 1) it stops at its next instruction; between its
    // methods (0) or asleep (3) it touches its stack outside the loop, and
    // stops before it runs again or once it has ended. *acknowledged says
    // whether the thread sits still now. EndSuspend lets it go on.
    u32 Suspend(bool* acknowledged = nullptr);
    // Lets a thread Suspend asked go on, in the run mode given.
    void EndSuspend(u32 mode);

    // Waiting on the object waits for its operating-system thread.
    NBXError Wait(u64 milliseconds) override;

    MemoryBlockInfo* QueryMemoryBlock(MemoryBlockInfo* info) override;
    const char16_t* GetScriptClassName() override;
    NBXError PrepareSave(VirtualMachine* vm, Context* context) override;
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError Resume(VirtualMachine* vm, Context* context) override;

    int WaitWhileSuspended() override;
    // On the thread's own operating-system thread the step into running is
    // taken under the process-wide lock, where Suspend asks: a thread asked
    // outside its loop waits here first.
    u32 Run() override;
    u32 ExtendStack(u32 flags) override;

    // The table of named values (sorted, exact names).
    u64 GetLocalStorage(const std::u16string& name) const;
    u64 SetLocalStorage(const std::u16string& name, u64 value);

    // The body of the operating-system thread.
    NBXError RunProcedure();

    SSystem::SThread* osThread = nullptr;
    u64 entry = 0;
    std::atomic<u32> phase{0};
    u32 frameArgumentSlots = 0;
    std::atomic<bool> aborting{false};
    SSystem::SSignalEvent suspendedEvent;
    u32 savedRunMode = 0;
    // Set by Suspend, cleared by EndSuspend (or when an abort ended the
    // thread); changed under the process-wide lock.
    std::atomic<bool> suspendRequested{false};
    std::vector<std::pair<std::u16string, u64>> localStorage;

    // Tests only: called on a free thread's own operating-system thread
    // before each of its methods, with the phase it enters, and after the
    // last, with 0: places outside its loop, where its run mode is 0.
    static std::atomic<void (*)(ThreadObject*, u32 phase)> methodStepHook;

private:
    class Procedure : public SSystem::SProcedure {
    public:
        explicit Procedure(ThreadObject* owner) : owner_(owner) {}
        NBXError Run() override { return owner_->RunProcedure(); }

    private:
        ThreadObject* owner_;
    };
    // Starts the procedure on a new operating-system thread; its result.
    NBXError StartOsThread();
    // Reports a message and forgets the entry: the frame thread is over.
    const char16_t* EndFrameThread(const char16_t* message);
    // The procedure's methods, by phase; RunProcedure tells a waiting
    // suspender when they are over.
    NBXError RunMethods();
    void AtMethodStep(u32 nextPhase) {
        if (auto* hook = methodStepHook.load())
            hook(this, nextPhase);
    }
    // Tells the suspender that the thread sits still, and waits until it
    // lets the thread go on (or the thread is aborted).
    void HoldWhileSuspendRequested();

    Procedure procedure_{this};
};

// The thread object of the calling context, or null.
inline ThreadObject* CallingThread(Context* context) {
    return context ? context->thread : nullptr;
}

// Reads a UTF-16 text at a script address through the context's translate
// routine, never past its segment; false when the address is invalid.
[[nodiscard]] bool ReadScriptText(Context* context, u64 address, std::u16string& out);

}  // namespace ULCZerova2
