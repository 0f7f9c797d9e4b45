/*
 * Runs a second script program inside an object of an outer machine and carries it through
 * opening, running, stopping, saving and restoring. An open releases the previous program,
 * prepares the module and hands main to a stock thread; that thread unloads the module itself when
 * main has returned. The caller's side and the program thread share running_, finished_ and
 * exitCode_, and under programLock_ the stop request, the main-returned flag and main's context. A
 * restore works in two steps: the load opens the program and reads the inner machine, and only
 * AfterLoad starts main.
 */
#include "natives/nested_machine.h"

#include <vector>

#include "codec/archive/zgl_archive_file.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/saved_text.h"
#include "runtime/file/file_opener.h"
#include "runtime/thread/thread.h"
#include "runtime/time/time_clock.h"
#include "vm/machine/thread_object.h"
#include "vm/object/stream_io.h"

const NBXClassInfo ULCZerova2::Zerova2VMObject::classInfo = {
    "ULCZerova2::Zerova2VMObject", &ULCZerova2::EnvironmentVM::classInfo, nullptr};

namespace ULCZerova2 {

using ULCZerova2Processor::kRunFinished;
using ULCZerova2Processor::kRunRunning;

Zerova2VMObject::Zerova2VMObject() {
    NBX_IGNORE_STATUS(finished_.Create(true, false),
                      "without the event the waits poll the running flag, which decides anyway");
}

Zerova2VMObject::~Zerova2VMObject() {
    // The program thread works on this object through a bare pointer, so it must have ended before
    // the members go; ReleaseVM returns only once running_ is false.
    ReleaseVM();
    finished_.Close();
}

bool Zerova2VMObject::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || EnvironmentVM::IsKindOf(record);
}

void* Zerova2VMObject::DynamicCast(const NBXClassInfo* record) {
    // The void pointer carries the address of the Object base, which under multiple inheritance
    // need not equal this.
    if (record == &classInfo)
        return static_cast<Object*>(this);
    return EnvironmentVM::DynamicCast(record);
}

const char16_t* Zerova2VMObject::GetScriptClassName() {
    return u"SSystem::Zerova2VM";
}

void Zerova2VMObject::OnRelease(VirtualMachine*, Context*) {
    ReleaseVM();
}

void Zerova2VMObject::ReleaseVM() {
    // A running program is asked to stop and waited for: its threads and
    // the context main runs on. Once main has returned the program thread
    // unloads the module, which empties the machine: from then on its
    // contexts are not touched here.
    {
        // The request is set under the lock that ProgramThread reads it with. A thread that has
        // not reached main yet sees it and skips RunMain, leaving the exit code at -1.
        SSystem::SCriticalSectionLock hold(programLock_);
        stopRequested_ = true;
    }
    // Each pass repeats the stop, because the program may have started another script thread, or
    // published its context, since the last one. The lock is let go before the wait; otherwise
    // ProgramThread could not take it to report that main has returned.
    while (running_.load()) {
        {
            SSystem::SCriticalSectionLock hold(programLock_);
            if (!mainReturned_) {
                AbortScriptThreads();
                if (programContext_) {
                    programContext_->context.StoreRunMode(kRunFinished);
                    programContext_->context.RaiseState(ULCZerova2Processor::kStateRunModeChange);
                }
            }
        }
        NBX_IGNORE_STATUS(finished_.Wait(10), "the running flag decides");
    }
    {
        // Cleared once the thread is gone; left set, it would make the next program skip main.
        SSystem::SCriticalSectionLock hold(programLock_);
        stopRequested_ = false;
    }
    (void)UnloadProgramModule();
    // The module was already unloaded if main ran. The unload before this matters for a program
    // that was opened but never started, such as a restored one released before AfterLoad.
    Reset();
    ResetSettings();
    openMode_ = kNotOpened;
    openedPath_ = SSystem::SString();
    NBX_IGNORE_STATUS(finished_.Reset(), "a waiter polls the event and the flag");
}

void Zerova2VMObject::AbortScriptThreads() {
    // The machine's StopAll would also empty the machine under the running
    // main; only the program's own threads are ended here.
    std::vector<ThreadObject*> threads;
    {
        // The thread objects are collected under the machine lock and aborted after it is
        // released, so no Abort runs while the heaps are locked. Both the heap and the shared heap
        // are searched, and empty slots are skipped.
        MachineLock hold(this);
        for (u32 id : {ULCZerova2Processor::kSpaceHeap, ULCZerova2Processor::kSpaceSharedHeap}) {
            ObjectHeap& heap = Heap(id);
            for (u32 i = 0; i < heap.GetLength(); ++i)
                if (Object* o = heap[i])
                    if (auto* t =
                            static_cast<ThreadObject*>(o->DynamicCast(&ThreadObject::classInfo)))
                        threads.push_back(t);
        }
    }
    for (ThreadObject* t : threads)
        NBX_IGNORE_STATUS(t->Abort(), "refused only on its own thread, not this one");
}

int Zerova2VMObject::OpenProgram(const SSystem::SString& path, i32 mode) {
    // Released before anything is tried, so a failed open does not bring the old program back:
    // openMode_ stays kNotOpened, and a save then records no program.
    ReleaseVM();
    SSystem::SFileInterface* file = SSystem::SFileOpener::GlobalOpenFile(path.GetText(), 0x12);
    if (!file)
        return 1;
    SSystem::SFileInterface* settings = nullptr;
    SSystem::SString folder;
    if (mode == kArchive) {
        auto* archive = new TAVIK::ZGLArchiveFile;
        if (!archive || archive->Open(file, true, 0, nullptr) != 0) {
            delete archive;
            delete file;
            return 1;
        }
        AddFileOpener(archive, path.GetText());
        settings = archive->OpenFile(u"vantrel.xml", 0x12);
        if (!settings)
            return 1;
    } else if (mode == kFolder) {
        // In folder mode the file at the path is itself the settings file, so the delete after the
        // load covers it; in archive mode settings is a separate file opened from the archive.
        settings = file;
        const std::u16string_view text(path.GetText(), path.GetLength());
        const std::size_t cut = text.find_last_of(u"\\/");
        // The separator stays on the folder: "game/data/main.xml" has its last one at index 9,
        // which gives "game/data/" and '/' for the opener. A bare file name gives no folder and
        // the backslash.
        if (cut != std::u16string_view::npos)
            folder = SSystem::SString(text.data(), static_cast<int>(cut + 1));
        AddFileOpener(new SSystem::SOffsetFileOpener(
                          folder.GetText(), cut != std::u16string_view::npos ? text[cut] : u'\\',
                          new SSystem::SStandardFileOpener, true),
                      path.GetText());
    } else {
        delete file;
        return 1;
    }
    // Each step runs only if the one before returned 0, so the result is that of the first failing
    // step. CURRENT is set between the settings and the module load.
    int result = LoadEnvironment(settings, nullptr);
    if (result == 0) {
        SetPathVariable(u"CURRENT", folder.GetText());
        result = LoadProgramModule(nullptr);
    }
    if (result == 0)
        result = RunStaticInitializer();
    delete settings;
    if (result == 0) {
        openMode_ = mode;
        openedPath_ = path;
    }
    return result;
}

void Zerova2VMObject::ProgramThread(void* self) {
    auto* machine = static_cast<Zerova2VMObject*>(self);
    machine->exitCode_ = -1;
    // The context main runs on, made here so that ReleaseVM only ever
    // stops a context this thread runs on.
    ThreadObject* context = machine->GetAuxContext();
    bool stopped;
    {
        // Reading the request and publishing the context under one lock leaves no gap: either the
        // stop is seen here, or the next pass of ReleaseVM finds the context and stops it.
        SSystem::SCriticalSectionLock hold(machine->programLock_);
        stopped = machine->stopRequested_;
        machine->programContext_ = context;
    }
    if (!stopped && machine->RunMain(machine->mainArgument_.GetText()) == 0)
        machine->exitCode_ = static_cast<i64>(machine->GetMainResult());
    {
        // Taking the lock waits for a ReleaseVM pass that may still be walking the heaps. After
        // this block no pass touches them, so the unload below can empty the machine.
        SSystem::SCriticalSectionLock hold(machine->programLock_);
        machine->mainReturned_ = true;
        machine->programContext_ = nullptr;
    }
    (void)machine->UnloadProgramModule();
    // Comes after the unload, since ReleaseVM goes on to reset the machine as soon as it reads
    // false.
    machine->running_ = false;
    NBX_IGNORE_STATUS(machine->finished_.Set(), "a waiter polls the event and the flag");
}

bool Zerova2VMObject::StartProgram() {
    exitCode_ = -1;
    mainReturned_ = false;
    // Set before the thread exists, so that a ReleaseVM right after the start waits for it. If no
    // thread starts it must be taken back, or that wait would never end.
    running_ = true;
    if (SSystem::SThread::RunOnStockThread(ProgramThread, this))
        return true;
    running_ = false;
    return false;
}

int Zerova2VMObject::OpenVM(const SSystem::SString& path, const SSystem::SString& argument,
                            i32 mode) {
    const int result = OpenProgram(path, mode);
    if (result != 0)
        return result;
    // Stored before the thread starts, which reads the member without a lock.
    mainArgument_ = argument;
    return StartProgram() ? 0 : 1;
}

int Zerova2VMObject::WaitForExit(Context* context, u64 milliseconds, u64* code) {
    // With a limit of 25 the waits are at most 10, 10 and 5 milliseconds, then the result is 4. A
    // limit of 0 checks once and returns without waiting. Without a limit the steps are 30, so a
    // stop of the waiting context is still noticed.
    const bool limited = milliseconds != ~u64{0};
    const u64 start = limited ? SSystem::GetMillisecondTime() : 0;
    for (;;) {
        if (context->LoadRunMode() != kRunRunning)
            return 2;
        // Both are required: running_ is also false before any program has started, and the event
        // alone does not say that the thread is done.
        if (!running_.load() && finished_.IsSignalled()) {
            if (code)
                *code = static_cast<u64>(exitCode_.load());
            return 0;
        }
        u64 step = 30;
        if (limited) {
            const u64 elapsed = SSystem::GetMillisecondTime() - start;
            if (elapsed >= milliseconds)
                return 4;
            step = std::min<u64>(milliseconds - elapsed, 10);
        }
        NBX_IGNORE_STATUS(finished_.Wait(step), "the flag and the event decide");
    }
}

NBXError Zerova2VMObject::WriteRecord(SSystem::SFileInterface* stream, bool state) {
    // kNotOpened is written as 0xFFFFFFFF and turns back into -1 in ReadRecord, which must read
    // the fields in this same order.
    if (!WriteU32(stream, static_cast<u32>(openMode_)) || !WriteSavedText(stream, openedPath_))
        return 1;
    // The qualified call goes past this class's own overrides, which would lead straight back
    // here. The machine passed is this one, not the outer machine that asked for the save.
    return state ? StandardVM::SaveState(stream, this, nullptr)
                 : StandardVM::Save(stream, this, nullptr);
}

NBXError Zerova2VMObject::ReadRecord(SSystem::SFileInterface* stream, bool state) {
    u32 mode = 0;
    SSystem::SString path;
    if (!ReadU32(stream, mode) || !ReadSavedText(stream, path))
        return 1;
    // The program must be open before the inner record is read into it. A record without a program
    // still releases whatever this object was running.
    if (static_cast<i32>(mode) != kNotOpened) {
        const int opened = OpenProgram(path, static_cast<i32>(mode));
        if (opened != 0)
            return static_cast<NBXError>(opened);
    } else {
        ReleaseVM();
    }
    return state ? StandardVM::LoadState(stream, this, nullptr)
                 : StandardVM::Load(stream, this, nullptr);
}

NBXError Zerova2VMObject::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteRecord(stream, false);
}

NBXError Zerova2VMObject::SaveState(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return WriteRecord(stream, true);
}

NBXError Zerova2VMObject::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return ReadRecord(stream, false);
}

NBXError Zerova2VMObject::LoadState(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return ReadRecord(stream, true);
}

NBXError Zerova2VMObject::AfterLoad(VirtualMachine*, Context* context) {
    if (const NBXError inner = StandardVM::AfterLoad(this, context); inner != 0)
        return inner;
    NBX_IGNORE_STATUS(StandardVM::Resume(this, context), "the inner objects report their own");
    // A program whose static initialiser had not finished when it was saved is left open but not
    // started. The argument is not part of the record, so the one from an earlier OpenVM is
    // dropped.
    if (openMode_ != kNotOpened && GetStartState() == kInitializerDone) {
        mainArgument_ = SSystem::SString();
        if (!StartProgram())
            return 1;
    }
    return 0;
}

}  // namespace ULCZerova2

using ULCZerova2::ThisObject;
using ULCZerova2::Zerova2VMObject;
using ULCZerova2Processor::Context;

extern "C" {

ULCZerova2::Object* ulc_new_object_SSystem_Zerova2VM(Context*, u32) {
    return new Zerova2VMObject;
}

const char16_t* ulc_nakedcall_SSystem_Zerova2VM_OpenVM(Context* context, const u64* args) {
    auto* machine = ThisObject<Zerova2VMObject>(context, args[0]);
    if (!machine)
        return u"invalid this pointer at Zerova2VM::OpenVM";
    // Texts that do not translate are empty.
    SSystem::SString path, argument;
    if (!ULCZerova2::ReadInputText(context, args[1], path))
        path = SSystem::SString();
    if (!ULCZerova2::ReadInputText(context, args[2], argument))
        argument = SSystem::SString();
    // A failed open is an ordinary result for the script; the returned text is kept for a call
    // that could not be carried out at all.
    ULCZerova2::ReturnResult(context,
                             machine->OpenVM(path, argument, ULCZerova2::SlotInt32(args[3])));
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Zerova2VM_ReleaseVM(Context* context, const u64* args) {
    auto* machine = ThisObject<Zerova2VMObject>(context, args[0]);
    if (!machine)
        return u"invalid this pointer at Zerova2VM::ReleaseVM";
    machine->ReleaseVM();
    return nullptr;
}

const char16_t* ulc_nakedcall_SSystem_Zerova2VM_GetExitCode(Context* context, const u64* args) {
    auto* machine = ThisObject<Zerova2VMObject>(context, args[0]);
    if (!machine)
        return u"invalid this pointer at Zerova2VM::GetExitCode";
    const ULCZerova2::ScriptPointer code = ULCZerova2::TranslatePointer(context, args[1], 8);
    if (!code.good)
        return u"invalid pointer for codeExit at Zerova2VM::GetExitCode";
    // The calling script's context goes along so that stopping that script ends the wait with 2.
    // The exit code is stored only for result 0.
    const int result = machine->WaitForExit(context, args[2], code.As<u64>());
    // The upper half stays 0.
    ULCZerova2::ReturnValue(context, static_cast<u32>(result));
    return nullptr;
}

}  // extern "C"
