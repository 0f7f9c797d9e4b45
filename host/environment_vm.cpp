/*
 * Joins the script machine with the host environment and takes one program from its settings to
 * the end of main. LoadEnvironment reads the settings and makes the start checks,
 * LoadProgramModule registers the module, and RunStaticInitializer and RunMain enter its code
 * through CallProgram. startState records the step reached; loading the module, the initialiser
 * and main each refuse to run from any state but the one they follow. Saving and loading state
 * work with the main context locked. File lookups ask the loaded modules first, then the
 * environment.
 */
#include "host/environment_vm.h"

#include <memory>
#include <string>
#include <vector>

#include "base/string/text_cast.h"
#include "environment/update/version_condition.h"
#include "jit/jit_driver.h"
#include "render3d/window/standard_window_producer.h"
#include "runtime/file/environment.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/system/platform_utilities.h"
#include "script/machine/version_conditions.h"
#include "vm/machine/thread_object.h"
#include "vm/processor/context_layout.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2 {

namespace {

// The module reader takes its fields a word at a time: from a mounted
// archive or a plain file each would be a system call of its own, so the
// file is read whole first (in blocks, so never more memory than the file
// really has, and at most 256 MiB).
bool ReadWhole(SSystem::SFileInterface* file, std::vector<u8>& out) {
    constexpr u32 kBlock = 64 * 1024;
    constexpr std::size_t kMaxBytes = std::size_t{256} << 20;
    for (;;) {
        const std::size_t at = out.size();
        // The end is only found by a read that returns nothing, and the size is tested before each
        // read, so a file passes only when it is smaller than 256 MiB.
        if (at >= kMaxBytes)
            return false;
        out.resize(at + kBlock);
        const u32 got = file->Read(out.data() + at, kBlock);
        // A short read is not taken for the end. A file of 100 KiB can grow the buffer to 64 KiB,
        // then to 100 KiB, and the next read of 0 bytes finishes it.
        out.resize(at + got);
        if (got == 0)
            return true;
    }
}

}  // namespace

const NBXClassInfo EnvironmentVM::classInfo = {"ULCZerova2::EnvironmentVM", &StandardVM::classInfo,
                                               &SSystem::SEnvironment::classInfo};

// Follows both base classes and then compares the parser error interface directly. DynamicCast has
// to accept the same records, so change the two together.
bool EnvironmentVM::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record) ||
           nbxRecordIsKindOf(&SSystem::SEnvironment::classInfo, record) ||
           record == &SSystem::SParserErrorInterface::classInfo;
}

void* EnvironmentVM::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    // Each cast moves the pointer to the matching base part of the object, which a plain this
    // returned as void* would not do. StandardVM is tried first, so a record that both bases share
    // gives the StandardVM part.
    if (nbxRecordIsKindOf(&StandardVM::classInfo, record))
        return static_cast<StandardVM*>(this);
    if (nbxRecordIsKindOf(&SSystem::SEnvironment::classInfo, record))
        return static_cast<SSystem::SEnvironment*>(this);
    if (record == &SSystem::SParserErrorInterface::classInfo)
        return static_cast<SSystem::SParserErrorInterface*>(this);
    return nullptr;
}

EnvironmentVM::EnvironmentVM() : programModule(std::make_unique<ExecutableModule>()) {
    ULCZerova2JIT::InstallNativeCompiler();
    // The update check's package conditions are script expressions.
    ZerovaGL::SetVersionConditionEvaluator(&Pellion::MakeVersionConditions);
    // Engine windows draw through the standard producer and frame painter.
    ZerovaGL::RegisterStandardWindowProducer();
}

EnvironmentVM::~EnvironmentVM() {
    SSystem::SEnvironmentInterface* self = static_cast<SSystem::SEnvironment*>(this);
    // Another environment may be the current one, and then it is left in place.
    if (SSystem::GetCurrentEnvironment() == self)
        SSystem::SetCurrentEnvironment(nullptr);
    // The renderer is given the raw pointer, so this must come before the reset that destroys the
    // cache and makes the pointer null.
    S3DRenderer::ReleaseCurrentShaderBinaryCache(shaderCache.get());
    shaderCache.reset();
    if (startState > kEnvironmentLoaded)
        UnloadProgramModule();
    // The machine's threads end before any plug-in library goes away.
    StandardVM::StopAll();
    plugins.clear();
    SetEnvironment(nullptr);
}

// Local storage is brought in without asking when the program's "online"
// setting says so (the "script" element first, else "vantrel").
bool EnvironmentVM::IsNoConfirmSet() {
    SSystem::SString value;
    // The second key is read only if the first lookup fails, so "false" under script wins over
    // "true" under vantrel. Any value other than exactly "true" counts as no.
    if (!GetSetting(value, u"script\\online\\no_confirm") &&
        !GetSetting(value, u"vantrel\\online\\no_confirm"))
        return false;
    return value == SSystem::SString(u"true");
}

int EnvironmentVM::LoadEnvironment(SSystem::SFileInterface* settings,
                                   SSystem::SProgressiveUserInterface* progress) {
    errorText = SSystem::SString(u"");
    SSystem::SEnvironmentInterface* self = static_cast<SSystem::SEnvironment*>(this);
    // An environment that is already current stays so; this object takes the place only when it is
    // free.
    if (!SSystem::GetCurrentEnvironment())
        SSystem::SetCurrentEnvironment(self);
    SetEnvironment(self);
    SetStandardPathVariables();
    const int read = LoadConfiguration(settings, this);
    if (read != 0) {
        errorText = SSystem::SString(kEnvironmentFailed);
        return read;
    }
    // Only the answer 2 stops the start here; every other answer of the update check is passed
    // over and loading goes on.
    if (GetUpdateSettings().autoCheck && CheckApplicationUpdate(progress) == 2) {
        errorText = SSystem::SString(u"");
        return 2;
    }
    if (HasLocalStorageEntries()) {
        const int prepared = PrepareLocalStorage(IsNoConfirmSet(), progress);
        if (prepared != 0) {
            // Here a non-zero code comes with an empty errorText, so callers must judge by the
            // code and not by the text.
            errorText = SSystem::SString(u"");
            return prepared;
        }
    }
    const int requirements = CheckRequirements();
    if (requirements != 0) {
        errorText = SSystem::SString(u"");
        return requirements;
    }
    Initialize();
    // Reached only when all the checks above have passed; LoadProgramModule accepts no other
    // state.
    startState = kEnvironmentLoaded;
    return 0;
}

int EnvironmentVM::LoadProgramModule(SSystem::SFileInterface* file) {
    if (startState != kEnvironmentLoaded)
        return 1;
    std::unique_ptr<SSystem::SFileInterface> opened;
    // Owns a file opened from the settings path until the function returns. A file passed in by
    // the caller is used but not deleted.
    if (!file) {
        SSystem::SString path;
        if (GetSetting(path, u"script\\src") || GetSetting(path, u"vantrel\\src"))
            opened.reset(OpenFile(path.GetText(), kOpenRead));
        file = opened.get();
    }
    std::vector<u8> bytes;
    SSystem::SMemoryReferenceFile whole;
    // ReadWhole accepts less than 256 MiB, so the size fits in a u32. The vector must stay
    // unchanged from here on, because whole is opened on its buffer.
    if (file && ReadWhole(file, bytes))
        whole.Open(bytes.data(), static_cast<u32>(bytes.size()));
    if (!file || programModule->Load(&whole) != NBX_SUCCESS) {
        errorText = SSystem::SString(kModuleLoadFailed);
        return 1;
    }
    // A null answer means success; otherwise it is the text of what went wrong.
    if (const char16_t* message = AddModule(programModule.get(), -1)) {
        SSystem::DebugPrint("%s\n", nbxToUTF8(message).c_str());
        // Unregistered without its finalisers (no context runs them): its
        // initialisers did not complete.
        RemoveModuleWith(nullptr, programModule.get());
        programModule->Reset();
        errorText = SSystem::SString(kModuleInitFailed);
        return 1;
    }
    if (IsJitCompilerEnabled()) {
        const u64 features = GetRequiredProcessorFeatures();
        // The 64-bit feature mask is handed over as low and high halves: 0x500000003 becomes 3 and
        // 5.
        programModule->CompileNative(IsJitBoundaryEnabled() ? 0 : 1, static_cast<u32>(features),
                                     static_cast<u32>(features >> 32));
    }
    startState = kModuleLoaded;
    return 0;
}

// Returns to the state in which LoadProgramModule can run again. The module object itself is kept
// and only its contents are reset, after the machine has dropped it.
int EnvironmentVM::UnloadProgramModule() {
    if (startState > kEnvironmentLoaded) {
        RemoveModule(programModule.get());
        programModule->Reset();
    }
    startState = kEnvironmentLoaded;
    return 0;
}

// Returns null on success or a message. Without a thread it returns before writing to result.
const char16_t* EnvironmentVM::CallProgram(u32 offset, const u64* args, int count, u64* result) {
    ThreadObject* thread = GetAuxContext();
    if (!thread)
        return u"no context";
    const u32 handle =
        ULCZerova2Processor::kCodeHandle | static_cast<u32>(programModule->moduleNumber);
    const char16_t* message = thread->Call(offset, handle, args, count);
    // The register is copied even when the call ended with a message, so callers look at the
    // message before they use the value.
    if (result)
        *result = thread->context.r[ULCZerova2Processor::kRegAcc];
    return message;
}

int EnvironmentVM::RunProgram(const char16_t* argument) {
    NBX_IGNORE_STATUS(RunStaticInitializer(), "main runs whatever the initialiser answered");
    return RunMain(argument);
}

// The state moves on to kInitializerDone when the module has no initialiser or when it ends
// without a message and with 0. Otherwise it falls back to kModuleLoaded, from which this can be
// called again and RunMain answers 1.
int EnvironmentVM::RunStaticInitializer() {
    if (startState != kModuleLoaded)
        return 1;
    const u32 offset = programModule->header[ExecutableModule::kHeaderInitializer];
    if (offset != ExecutableModule::kNoFunction) {
        startState = kRunningInitializer;
        u64 result = 0;
        const char16_t* message = CallProgram(offset, nullptr, 0, &result);
        startState = kModuleLoaded;
        if (message) {
            SSystem::DebugPrint("exception at StaticInitialize\n");
            return 1;
        }
        // Only the low 32 bits count: 0xFFFFFFFF is returned as -1, and 0x100000000 passes as 0.
        if (static_cast<u32>(result) != 0)
            return static_cast<int>(static_cast<u32>(result));
    }
    startState = kInitializerDone;
    return 0;
}

// The return value only tells whether main could be run; what main itself returned goes to
// mainResult. A main that returns 5 gives 0 here, and so does a module without a main.
int EnvironmentVM::RunMain(const char16_t* argument) {
    if (startState != kInitializerDone)
        return 1;
    const u32 offset = programModule->header[ExecutableModule::kHeaderMain];
    if (offset != ExecutableModule::kNoFunction) {
        ThreadObject* thread = GetAuxContext();
        if (!thread)
            return 1;
        int slots = 0;
        if (thread->PushString(&slots, argument, -1))
            return 1;
        // After the push the stack pointer is the address of the string, which becomes main's
        // single argument. It is read now, before the call uses the stack.
        const u64 text = thread->context.r[ULCZerova2Processor::kRegSp];
        startState = kRunningMain;
        const char16_t* message = CallProgram(offset, &text, 1, &mainResult);
        // Set before the message is examined, so a main that ended in an exception cannot be
        // started a second time either.
        startState = kMainDone;
        if (message) {
            SSystem::DebugPrint("exception at main\n");
            return 1;
        }
        NBX_IGNORE_STATUS(thread->FreeStack(slots),
                          "main has ended; its argument slots go as far as they are there");
    }
    startState = kMainDone;
    return 0;
}

NBXError EnvironmentVM::SaveState(SSystem::SFileInterface* stream) {
    ThreadObject* main = LockMainContext();
    // There may be no main context; the steps below then get null. Whatever they answer, the
    // single exit passes through UnlockMainContext.
    Context* context = main ? &main->context : nullptr;
    NBXError result = PrepareSave(this, context);
    if (result == NBX_SUCCESS)
        result = StandardVM::SaveState(stream, this, context);
    UnlockMainContext(main);
    return result;
}

NBXError EnvironmentVM::LoadState(SSystem::SFileInterface* stream) {
    ThreadObject* main = LockMainContext();
    Context* context = main ? &main->context : nullptr;
    NBXError result = StandardVM::LoadState(stream, this, context);
    // Each stage runs only if the one before succeeded, so threads are not resumed on a state that
    // was read only in part.
    if (result == NBX_SUCCESS)
        result = AfterLoad(this, context);
    if (result == NBX_SUCCESS)
        result = Resume(this, context);
    UnlockMainContext(main);
    return result;
}

void EnvironmentVM::StopAll() {
    // Threads are stopped first because they may still be running code from the module that is
    // reset below.
    StandardVM::StopAll();
    ResetSettings();
    programModule->Reset();
}

u32 EnvironmentVM::GetDefaultStackSize() {
    {
        MachineLock hold(this);
        // The first module decides, and a 0 in its header means that it asks for no size of its
        // own. The inner block ends the lock before the fallback is called.
        if (!modules.empty() && modules[0] &&
            modules[0]->header[ExecutableModule::kHeaderStackSize])
            return modules[0]->header[ExecutableModule::kHeaderStackSize];
    }
    return GetInitStackSize();
}

u32 EnvironmentVM::GetDefaultHeapSize() {
    {
        MachineLock hold(this);
        // Same rule as for the stack: the first module's non-zero header value, else the general
        // setting.
        if (!modules.empty() && modules[0] && modules[0]->header[ExecutableModule::kHeaderHeapSize])
            return modules[0]->header[ExecutableModule::kHeaderHeapSize];
    }
    return GetHeapSize();
}

u32 EnvironmentVM::GetMaxHeapBlock() {
    return SEnvironment::GetMaxHeapBlock();
}

SSystem::SFileInterface* EnvironmentVM::OpenFile(const char16_t* path, u32 flags) {
    // Flag 0x10 bypasses the modules' own openers. Without it they are asked in module order and
    // the first file returned wins, so a module can hide a file of the same path in the
    // environment.
    if (path && *path && !(flags & 0x10)) {
        MachineLock hold(this);
        for (ExecutableModule* module : modules)
            if (module && module->fileOpener)
                if (SSystem::SFileInterface* file = module->fileOpener->OpenFile(path, flags))
                    return file;
    }
    // A null or empty path goes to the other base class, StandardVM, and never reaches a module
    // opener or the environment.
    if (!path || !*path)
        return StandardVM::OpenFile(path, flags);
    return SEnvironment::OpenFile(path, flags);
}

bool EnvironmentVM::IsFileExisting(const char16_t* path) {
    {
        MachineLock hold(this);
        // Asks the modules in the same order as OpenFile and stops at the first that knows the
        // path.
        for (ExecutableModule* module : modules)
            if (module && module->fileOpener && module->fileOpener->IsExistingFile(path))
                return true;
    }
    return SEnvironment::IsFileExisting(path);
}

NBXError EnvironmentVM::GetFileInfo(const char16_t* path, SSystem::SFileState& info) {
    return SEnvironment::GetFileInfo(path, info);
}

}  // namespace ULCZerova2
