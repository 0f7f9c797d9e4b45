/*
 * Runs one loaded module on a temporary StandardVM and gathers the outcome in a RunResult.
 * RunModule installs a report hook, registers the module with a thread object, has it compiled,
 * then calls the initialiser and main, each step only if the ones before succeeded. The hook
 * appends to the current run's messages through a pointer guarded by a mutex. That pointer and the
 * hook are shared by the process, so runs must not overlap.
 */
#include "vm/tools/module_runner.h"

#include <mutex>

#include "base/string/text_cast.h"
#include "runtime/string/string.h"
#include "vm/machine/exception_report.h"
#include "vm/machine/native_tables.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2::Tools {

namespace {

std::mutex reportsLock;
std::string* reports = nullptr;

// With no run in progress the pointer is null and the text is dropped.
void KeepReport(const char16_t* text) {
    std::lock_guard<std::mutex> hold(reportsLock);
    if (reports)
        *reports += nbxToUTF8(text) + "\n";
}

}  // namespace

RunResult RunModule(ExecutableModule& module, u32 featureMask) {
    RunResult run;
    {
        std::lock_guard<std::mutex> hold(reportsLock);
        reports = &run.messages;
    }
    SetReportBoxHook(KeepReport);
    {
        StandardVM vm;
        auto* thread = static_cast<ThreadObject*>(ulc_new_object_SSystem_Thread(nullptr, 0));
        if (thread) {
            ULCZerova2Processor::EnterExclusive();
            thread->AttachMachine(&vm);
            ULCZerova2Processor::LeaveExclusive();
            bool ok = true;
            if (const char16_t* m = vm.AddModuleWith(thread, &module, -1)) {
                run.messages += nbxToUTF8(m) + "\n";
                // A failed registration counts as a raised initialiser only if no native import
                // was refused.
                run.initialiserRaised = !module.FindRefusedNativeImport();
                ok = false;
            }
            if (ok)
                module.CompileNative(0, featureMask, 0);
            const u32 code =
                ULCZerova2Processor::kCodeHandle | static_cast<u32>(module.moduleNumber);
            const u32 init = module.header[ExecutableModule::kHeaderInitializer];
            const u32 main = module.header[ExecutableModule::kHeaderMain];
            if (ok && init != ExecutableModule::kNoFunction &&
                thread->Call(init, code, nullptr, 0)) {
                run.initialiserRaised = true;
                ok = false;
            }
            if (ok && main != ExecutableModule::kNoFunction) {
                // Set before the call, so it stays true when main raises.
                run.ran = true;
                // After an exception the context holds the registers where
                // it was raised.
                run.raised = thread->Call(main, code, nullptr, 0) != nullptr;
                run.result = thread->context.r[ULCZerova2Processor::kRegAcc];
            }
        }
        // Reached without a thread object too, and before vm is destroyed.
        vm.StopAll();
    }
    // The hook goes first, then the pointer, which must not outlive this function's hold on run.
    SetReportBoxHook(nullptr);
    std::lock_guard<std::mutex> hold(reportsLock);
    reports = nullptr;
    return run;
}

}  // namespace ULCZerova2::Tools
