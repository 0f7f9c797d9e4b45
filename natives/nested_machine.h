// ULCZerova2::Zerova2VMObject ("SSystem::Zerova2VM"): a second, complete
// script program inside the process. The object is itself an environment
// machine, held by the outer machine as one of its objects; OpenVM loads
// its settings from a folder or an archive, loads and initialises its
// main module and runs main on a stock thread; GetExitCode waits for the
// end. Its saved record carries the open mode, the path and the whole
// inner machine; a restore opens the program again from them.
#pragma once

#include <atomic>

#include "host/environment_vm.h"
#include "runtime/thread/sync.h"

namespace ULCZerova2 {

class Zerova2VMObject : public EnvironmentVM {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Open modes.
    static constexpr i32 kNotOpened = -1;
    static constexpr i32 kFolder = 0;
    static constexpr i32 kArchive = 1;

    Zerova2VMObject();
    // Ends a running program first.
    ~Zerova2VMObject() override;

    const char16_t* GetScriptClassName() override;
    void OnRelease(VirtualMachine* vm, Context* context) override;

    // Releases, then loads the settings of the folder or archive at the
    // path, the main module and its static initialiser, and starts main
    // with the argument on a stock thread. 0 started, else the failing
    // step's result (1 for a file, mode or thread that fails).
    [[nodiscard]] int OpenVM(const SSystem::SString& path, const SSystem::SString& argument,
                             i32 mode);
    // Ends a running program, empties the machine and its settings.
    void ReleaseVM();
    // 0 ended (exit code in *code), 2 the waiting context stopped running,
    // 4 timed out (all bits set: no limit).
    int WaitForExit(Context* context, u64 milliseconds, u64* code);

    using EnvironmentVM::LoadState;
    using EnvironmentVM::SaveState;
    // The saved record: i32 mode, the path as a saved text, the inner
    // machine's own record.
    NBXError Save(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                       Context* context) override;
    // Reads mode and path, opens the program again (without running it)
    // and restores the inner machine.
    NBXError Load(SSystem::SFileInterface* stream, VirtualMachine* vm, Context* context) override;
    NBXError LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                       Context* context) override;
    // The inner machine's own pass, then the program goes on: an
    // initialised one runs main with an empty argument.
    NBXError AfterLoad(VirtualMachine* vm, Context* context) override;

    i32 GetOpenMode() const { return openMode_; }
    i64 GetExitCode() const { return exitCode_.load(); }

private:
    // Steps of OpenVM before main runs.
    [[nodiscard]] int OpenProgram(const SSystem::SString& path, i32 mode);
    [[nodiscard]] bool StartProgram();
    // Ends the script thread objects of the inner machine's heaps.
    void AbortScriptThreads();
    static void ProgramThread(void* self);
    NBXError ReadRecord(SSystem::SFileInterface* stream, bool state);
    NBXError WriteRecord(SSystem::SFileInterface* stream, bool state);

    i32 openMode_ = kNotOpened;
    SSystem::SString openedPath_;
    SSystem::SString mainArgument_;
    SSystem::SSignalEvent finished_;
    std::atomic<i64> exitCode_{-1};
    std::atomic<bool> running_{false};
    // Between ReleaseVM and the program thread: a stop asked for, and main
    // has returned (the thread then empties the machine).
    SSystem::SCriticalSection programLock_;
    bool stopRequested_ = false;
    bool mainReturned_ = false;
    ThreadObject* programContext_ = nullptr;  // main's context while it runs
};

}  // namespace ULCZerova2
