/*
 * Runs loaded script modules: it keeps them in numbered slots, turns handles into objects, binds
 * native calls and factories by name, and calls script functions on contexts. An address carries a
 * handle in its upper 32 bits and an offset in its lower 32. AddModuleWith fills a slot and the
 * image lists, compiled code then reaches natives through SystemCall, and RemoveModuleWith empties
 * the slot again. Changes to those tables go through ExclusiveChange, while plain reads of module
 * and name lists take the machine's lock. Initialize has to come before use because it makes the
 * contexts, and StopAll ends threads before it empties anything.
 */
#include "vm/machine/standard_vm.h"

#include <cstring>

#include "runtime/file/environment.h"
#include "runtime/file/file.h"
#include "runtime/file/file_opener.h"
#include "runtime/object/object_cast.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"
#include "runtime/time/time_clock.h"
#include "vm/machine/thread_object.h"
#include "vm/processor/exclusive.h"

NBX_IMPLEMENT_CLASS(ULCZerova2::StandardVM, ULCZerova2::VirtualMachine);

namespace ULCZerova2 {

using namespace ULCZerova2Processor;

namespace {

// Gives the position in images_ for a module image space, or -1 for a space without an image list.
// The order code, global, constant, shared is repeated by the two arrays in AddModuleWith, so a
// change here has to be made there too.
int ImageList(u32 space) {
    switch (space) {
        case kSpaceCode:
            return 0;
        case kSpaceGlobal:
            return 1;
        case kSpaceConstant:
            return 2;
        case kSpaceShared:
            return 3;
        default:
            return -1;
    }
}

// Holds the barrier, then the machine's lock: the order every change of
// the tables running code reads takes.
class ExclusiveChange {
public:
    explicit ExclusiveChange(VirtualMachine* vm) : vm_(vm) {
        EnterExclusive();
        vm_->EnterLock();
    }
    // Lets go in reverse order, so the lock is already free when the threads held still by the
    // barrier go on and may want it.
    ~ExclusiveChange() {
        vm_->LeaveLock();
        LeaveExclusive();
    }
    ExclusiveChange(const ExclusiveChange&) = delete;
    ExclusiveChange& operator=(const ExclusiveChange&) = delete;

private:
    VirtualMachine* vm_;
};

std::string Narrow(const SSystem::SString& text) {
    std::string out;
    for (u32 i = 0; i < text.GetLength(); ++i)
        out.push_back(text.GetText()[i] < 0x80 ? static_cast<char>(text.GetText()[i]) : '?');
    return out;
}

}  // namespace

// A null name gives an empty text. Colons are taken in pairs from the left: in "a:::b" the first
// two become one '_' and the third another, giving "a__b".
SSystem::SString MangleName(const char16_t* name) {
    std::u16string out;
    for (const char16_t* p = name; p && *p; ++p) {
        if (*p == u':') {
            out.push_back(u'_');
            if (p[1] == u':')
                ++p;
        } else {
            out.push_back(*p);
        }
    }
    return SSystem::SString(out.c_str());
}

// The heaps get the space numbers 7, 8 and 9 and must exist before Reset, which dereferences all
// three.
StandardVM::StandardVM() {
    for (u32 i = 0; i < 3; ++i)
        heaps_[i] = std::make_unique<ObjectHeap>(7 + i);
    Reset();
}

// Inside a destructor this call reaches StandardVM's own StopAll, even if a derived class
// overrides it. Such a class has to do its extra stopping in its own destructor.
StandardVM::~StandardVM() {
    StopAll();
}

// Drops contexts and heap objects and sets up the space table, but leaves the modules, image lists
// and resolved natives alone; StopAll clears the module lists itself. The contexts are forgotten
// first, so no member still points at one when the heaps delete it.
void StandardVM::Reset() {
    std::unique_ptr<ObjectHeap>* heaps = heaps_;
    {
        ExclusiveChange hold(this);
        // Every space number first points at one shared empty list, so GetObject answers null for
        // an unused space instead of following an unset pointer. The four image spaces are then
        // redirected to their own lists.
        for (auto& space : spaces_)
            space = &emptyList_;
        for (u32 s : {kSpaceCode, kSpaceGlobal, kSpaceConstant, kSpaceShared})
            spaces_[s] = &images_[ImageList(s)];
        defaultKind = 1;
        mainContext_ = nullptr;
        auxContext_ = nullptr;
        // Only the pointers go here. The contexts are registered heap objects and are deleted with
        // the heaps below.
        contextPool_.clear();
        memoryPools_[0] = {};
        memoryPools_[1] = {};
    }
    for (u32 i = 0; i < 3; ++i) {
        // Objects leave the heap inside the barrier but are released after
        // it: a thread object waits there for its thread, which the barrier
        // would hold still.
        std::vector<Object*> released;
        {
            ExclusiveChange hold(this);
            ObjectHeap& heap = *heaps[i];
            for (u32 j = 0; j < heap.GetLength(); ++j)
                if (Object* o = heap.RemoveObjectAt(j))
                    released.push_back(o);
            heap.ReleaseAll(this, nullptr);
        }
        // Every object hears of its release before any is deleted: one may
        // still hold another (a paint context its target image) and let go
        // of it then.
        for (Object* o : released)
            o->OnRelease(this, nullptr);
        // A second loop, so that every OnRelease above has run while all the collected objects
        // still exist.
        for (Object* o : released)
            delete o;
    }
}

// Splits a handle into a space (top 8 bits) and an index (low 24 bits): 0x07000005 is entry 5 of
// heap space 7, held in heaps_[0]. An index past the end gives null. No lock is taken, which holds
// up only because the tables change inside the barrier.
Object* StandardVM::GetObject(u32 handle) {
    const u32 space = handle >> 24;
    const u32 index = handle & 0xFFFFFF;
    if (space >= kSpaceHeap && space <= kSpaceContexts) {
        ObjectHeap& heap = *heaps_[space - kSpaceHeap];
        return index < heap.GetLength() ? heap[index] : nullptr;
    }
    const std::vector<Object*>& list = *spaces_[space];
    return index < list.size() ? list[index] : nullptr;
}

int StandardVM::FindObjectImport(const char16_t* className) {
    MachineLock hold(this);
    return factoryNames_.Find(className);
}

// Unlike FindObjectImport this adds an unknown name, so the index can go to NewObjectByImport even
// when no module has imported the class. The factory is looked up at the first creation, not here.
int StandardVM::GetObjectImport(const char16_t* className) {
    MachineLock hold(this);
    return factoryNames_.FindOrAdd(className, NameLength(className));
}

// Widens byte by byte. The cast to unsigned char keeps a byte such as 0xE9 at 0x00E9; a signed
// char would be sign-extended to 0xFFE9. The name must not be null.
void* StandardVM::FindExport(const char* exportedName) {
    std::u16string wide;
    for (const char* p = exportedName; *p; ++p)
        wide.push_back(static_cast<unsigned char>(*p));
    return SSystem::GetExportedFunction(wide.c_str());
}

// Exports and the static table are searched by the mangled name, the built-ins by the script name.
// "SSystem::AtomicAdd" is tried as export "ulc_nakedcall_SSystem_AtomicAdd", then as
// "SSystem_AtomicAdd" in the table, then unchanged among the built-ins.
NativeFunction StandardVM::ResolveNative(const char16_t* name) {
    const SSystem::SString mangled = MangleName(name);
    if (void* f = FindExport(("ulc_nakedcall_" + Narrow(mangled)).c_str()))
        return reinterpret_cast<NativeFunction>(f);
    if (NativeFunction f = FindStaticNative(mangled.GetText()))
        return f;
    return FindBuiltinNative(name);
}

// Searches as ResolveNative does, but there are no built-in factories, so a miss in the static
// table gives null.
ObjectFactory StandardVM::ResolveFactory(const char16_t* className) {
    const SSystem::SString mangled = MangleName(className);
    if (void* f = FindExport(("ulc_new_object_" + Narrow(mangled)).c_str()))
        return reinterpret_cast<ObjectFactory>(f);
    return FindStaticFactory(mangled.GetText());
}

// Answers false in every doubtful case: an instruction pointer outside the code space, an index
// past the list or an empty entry. A reserved native is then refused.
bool StandardVM::CallerMadeInProcess(Context* context) {
    const u32 handle = context->IpHandle();
    if (handle >> 24 != kSpaceCode)
        return false;
    const u32 at = handle & 0xFFFFFF;
    return at < modules.size() && modules[at] && modules[at]->IsMadeInProcess();
}

// Derives the record from the module list, so it must be called after modules[at] has changed,
// both when a slot is filled and when it is emptied. An empty slot counts as not made in process.
void StandardVM::NoteModuleSlot(u32 at) {
    nativeCalls_.SetSlot(at, at < modules.size() && modules[at] && modules[at]->IsMadeInProcess());
}

const char16_t* StandardVM::SystemCall(Context* context, u32 index, const u64* args) {
    // Every native call of compiled code comes here: the common case reads
    // the lock-free cache and takes no lock.
    const NativeCallCache::Found cached = nativeCalls_.Find(index);
    if (cached.function) {
        if (!cached.inProcess)
            return cached.function(context, args);
        const u32 handle = context->IpHandle();
        // A caller outside the code space counts as 0 and is refused. An answer other than 0 or 1
        // means the cache can't tell, and control falls through to the locked path, which reads
        // the module list itself.
        const int madeInProcess =
            handle >> 24 == kSpaceCode ? nativeCalls_.SlotMadeInProcess(handle & 0xFFFFFF) : 0;
        if (madeInProcess == 1)
            return cached.function(context, args);
        // A module from outside reaches no native of compiled script code,
        // not even by a raw import number that another module bound.
        if (madeInProcess == 0)
            return kRefusedNativeImportMessage;
    }
    // First call of this index, a missing native, or an index or module
    // past the cache: under the lock, resolving by name.
    NativeFunction function = nullptr;
    // Stays empty when the index lies past the name list; the message at the end then shows empty
    // brackets.
    SSystem::SString name;
    {
        MachineLock hold(this);
        // Looks again because another thread may have stored the native between the first look and
        // taking the lock.
        const NativeCallCache::Found again = nativeCalls_.Find(index);
        function = again.function;
        bool inProcess = again.inProcess;
        if (!function && index < nativeNames_.GetCount()) {
            name = nativeNames_.GetAt(index);
            function = ResolveNative(name.GetText() ? name.GetText() : u"");
            if (function) {
                inProcess = IsInProcessNativeName(name.GetText());
                // Stored even if this caller is refused just below, since the flag kept with it
                // makes later calls check their own caller. A native that wasn't found is not
                // stored, so one registered later is found by the next call.
                nativeCalls_.Store(index, function, inProcess);
            }
        }
        if (function && inProcess && !CallerMadeInProcess(context))
            return kRefusedNativeImportMessage;
    }
    // Called after the lock is released: a native may run for long or enter the barrier, which
    // must not be entered with the lock held.
    if (function)
        return function(context, args);
    // The text belongs to the failing context, not to the machine: other
    // threads fail at the same time.
    std::u16string text = u"system call empty vector (";
    if (name.GetText())
        text.append(name.GetText(), name.GetLength());
    text += u")";
    context->SetMessage(text.c_str());
    return context->message;
}

// Returns null for an index outside the name list and for a class without a factory. A miss isn't
// cached, so factories registered later are still found.
Object* StandardVM::NewObjectByImport(Context* context, int index) {
    ObjectFactory factory = nullptr;
    {
        MachineLock hold(this);
        if (index < 0 || static_cast<u32>(index) >= factoryNames_.GetCount())
            return nullptr;
        const u32 i = static_cast<u32>(index);
        if (i < factoryCache_.size())
            factory = factoryCache_[i];
        if (!factory) {
            factory = ResolveFactory(factoryNames_.GetAt(i).GetText());
            if (factory) {
                // Grows just far enough: with an empty cache, index 5 makes six entries, and the
                // null ones in between mean "not resolved yet".
                if (factoryCache_.size() <= i)
                    factoryCache_.resize(i + 1);
                factoryCache_[i] = factory;
            }
        }
    }
    // The factory runs without the lock, because registering a new object enters the barrier.
    return factory ? factory(context, static_cast<u32>(index)) : nullptr;
}

SSystem::SEnvironmentInterface* StandardVM::GetEnvironment() {
    return environment_ ? environment_ : VirtualMachine::GetEnvironment();
}

// The pointer is kept as given, so the environment must outlive its use here. Null goes back to
// the base class's environment.
void StandardVM::SetEnvironment(SSystem::SEnvironmentInterface* env) {
    environment_ = env;
}

// The module in slot 0 decides if its header holds a non-zero size; otherwise the environment's
// setting counts, and without one 4096. The lock is released before the environment is asked.
u32 StandardVM::GetDefaultStackSize() {
    {
        MachineLock hold(this);
        if (!modules.empty() && modules[0] &&
            modules[0]->header[ExecutableModule::kHeaderStackSize])
            return modules[0]->header[ExecutableModule::kHeaderStackSize];
    }
    SSystem::SEnvironmentInterface::MachineSizes sizes;
    return Sizes(sizes) ? sizes.initStackSize : 4096;
}

// Chooses as GetDefaultStackSize does, with the heap size field of the header and 61440 as the
// last resort.
u32 StandardVM::GetDefaultHeapSize() {
    {
        MachineLock hold(this);
        if (!modules.empty() && modules[0] && modules[0]->header[ExecutableModule::kHeaderHeapSize])
            return modules[0]->header[ExecutableModule::kHeaderHeapSize];
    }
    SSystem::SEnvironmentInterface::MachineSizes sizes;
    return Sizes(sizes) ? sizes.heapSize : 61440;
}

u32 StandardVM::GetMaxHeapBlock() {
    SSystem::SEnvironmentInterface::MachineSizes sizes;
    return Sizes(sizes) ? sizes.maxHeapBlock : 1024;
}

bool StandardVM::Sizes(SSystem::SEnvironmentInterface::MachineSizes& out) {
    SSystem::SEnvironmentInterface* env = GetEnvironment();
    return env && env->GetMachineSizes(out);
}

// Kind 2 goes to space 8, kind 3 to space 9 and any other kind to space 7. The result is the
// address of the object's first byte: entry 5 of space 8 has handle 0x08000005 and gives
// 0x0800000500000000. 0 means the heap took no entry.
u64 StandardVM::Register(Object* object, u32 kind) {
    ExclusiveChange hold(this);
    ObjectHeap& heap = kind == 2 ? *heaps_[1] : kind == 3 ? *heaps_[2] : *heaps_[0];
    const int index = heap.AddObject(object);
    return index < 0 ? 0 : u64{heap.MakeHandle(static_cast<u32>(index))} << 32;
}

// An object that already has a handle keeps it, and kind is then ignored; registering it twice
// would give it two entries and, later, two deletions.
u64 StandardVM::NewReference(Object* object, u32 kind) {
    if (!object)
        return 0;
    if (object->handle)
        return u64{object->handle} << 32;
    // The caller may already hold the barrier (it nests).
    return Register(object, kind);
}

// Puts an object at a chosen heap entry rather than a free one. Handles outside the three heap
// spaces give 0 and change nothing.
u64 StandardVM::SetReference(u32 handle, Object* object) {
    const u32 space = handle >> 24;
    if (space < kSpaceHeap || space > kSpaceContexts)
        return 0;
    ExclusiveChange hold(this);
    ObjectHeap& heap = *heaps_[space - kSpaceHeap];
    const int index = heap.SetObjectAt(handle & 0xFFFFFF, object);
    return index < 0 ? 0 : u64{heap.MakeHandle(static_cast<u32>(index))} << 32;
}

// Only the handle half of the address counts, so an address inside the object works as well as its
// start. Image spaces are ignored, since their objects are parts of modules. An entry that is
// already empty does nothing.
void StandardVM::ReleaseReference(u64 address, Context* context) {
    const u32 handle = static_cast<u32>(address >> 32);
    const u32 space = handle >> 24;
    if (space < kSpaceHeap || space > kSpaceContexts)
        return;
    Object* removed = nullptr;
    {
        ExclusiveChange hold(this);
        removed = heaps_[space - kSpaceHeap]->RemoveObjectAt(handle & 0xFFFFFF);
    }
    if (removed) {
        // Runs outside the barrier for the reason given in Reset: a thread object waits here for
        // its thread.
        removed->OnRelease(this, context);
        delete removed;
    }
}

// Returns 0 when the event is signalled, 4 when the time is up and 2 when the context leaves the
// running mode. It waits in steps of at most 10 ms so that a stop is noticed soon: a timeout of 25
// takes steps of about 10, 10 and 5. All bits set means no time limit, 0 returns 4 at once, and
// without an event it just sleeps.
int StandardVM::WaitWhileRunning(Context* context, SSystem::SSynchronismInterface* event,
                                 u64 timeout) {
    const u64 start = SSystem::GetMillisecondTime();
    while (context->LoadRunMode() == kRunRunning) {
        u64 step = 10;
        if (timeout != ~u64{0}) {
            const u64 elapsed = SSystem::GetMillisecondTime() - start;
            if (elapsed >= timeout)
                return 4;
            step = std::max<u64>(std::min<u64>(timeout - elapsed, 10), 1);
        }
        if (event) {
            if (event->Wait(step) == 0)
                return 0;
        } else {
            nbx::platform::SleepMilliseconds(static_cast<u32>(step));
        }
    }
    return 2;
}

// The lowest slot that has the name wins. A function at offset 0x40 in slot 2 gives kCodeHandle |
// 2 in the upper half and 0x40 in the lower; 0 means not found.
u64 StandardVM::FindFunction(const char16_t* name) {
    MachineLock hold(this);
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (const auto* f = modules[i] ? modules[i]->FindFunction(name) : nullptr)
            return (u64{kCodeHandle | static_cast<u32>(i)} << 32) | f->codeOffset;
    return 0;
}

// An empty or null path and the two standard stream names go straight to a plain file. Otherwise
// the modules' own openers come first, in slot order, unless flag 0x10 is set. After them the
// environment has the last word if there is one, even when it returns null. The caller owns the
// result.
SSystem::SFileInterface* StandardVM::OpenFile(const char16_t* path, u32 flags) {
    const std::u16string_view p = path ? path : u"";
    if (p.empty() || p == u"<stdout>" || p == u"<stdin>") {
        auto* file = new SSystem::SFile;
        if (file->Open(path ? path : u"", flags) != 0) {
            delete file;
            return nullptr;
        }
        return file;
    }
    if (!(flags & 0x10)) {
        MachineLock hold(this);
        for (ExecutableModule* module : modules)
            if (module && module->fileOpener)
                if (SSystem::SFileInterface* file = module->fileOpener->OpenFile(path, flags))
                    return file;
    }
    if (SSystem::SEnvironmentInterface* env = GetEnvironment())
        return env->OpenFile(path, flags);
    return SSystem::SFileOpener::GlobalOpenFile(path, flags);
}

// Asks the modules' openers first, then tests by really opening the file with flags 0 and deleting
// it again.
bool StandardVM::IsFileExisting(const char16_t* path) {
    {
        MachineLock hold(this);
        for (ExecutableModule* module : modules)
            if (module && module->fileOpener && module->fileOpener->IsExistingFile(path))
                return true;
    }
    SSystem::SFileInterface* file = nullptr;
    if (SSystem::SEnvironmentInterface* env = GetEnvironment())
        file = env->OpenFile(path, 0);
    else
        file = SSystem::SFileOpener::GlobalOpenFile(path, 0);
    const bool found = file != nullptr;
    delete file;
    return found;
}

// A failure of the environment isn't final here, unlike in OpenFile: the standard opener is tried
// next. The modules' openers are not asked.
NBXError StandardVM::GetFileInfo(const char16_t* path, SSystem::SFileState& info) {
    if (SSystem::SEnvironmentInterface* env = GetEnvironment())
        if (env->GetFileInfo(path, info) == 0)
            return 0;
    SSystem::SStandardFileOpener opener;
    return opener.QueryFileState(path, info);
}

SSystem::SString& StandardVM::MakeBasePath(SSystem::SString& out, const char16_t* path) {
    if (SSystem::SEnvironmentInterface* env = GetEnvironment())
        env->MakeBasePath(out, path);
    else
        out = path;
    return out;
}

// The context is attached inside the barrier, so the caller must not hold the machine's lock.
ThreadObject* StandardVM::NewContext() {
    auto* context = new ThreadObject;
    if (!context)
        return nullptr;
    EnterExclusive();
    context->AttachMachine(this);
    LeaveExclusive();
    return context;
}

// Reset must come first, since it forgets both contexts. Locking and unlocking the main context
// serves only to make it.
void StandardVM::Initialize() {
    Reset();
    GetAuxContext();  // made now, for the natives that use it later
    ThreadObject* main = LockMainContext();
    UnlockMainContext(main);
}

// Two threads may both find the slot empty and each make a context. The second check under the
// lock keeps the first one installed, and both threads return that one.
ThreadObject* StandardVM::InstallContext(ThreadObject*& slot) {
    {
        MachineLock hold(this);
        if (slot)
            return slot;
    }
    // Made outside the lock: registering it enters the barrier, which is
    // never entered while the lock is held.
    ThreadObject* made = NewContext();
    ThreadObject* spare = nullptr;
    ThreadObject* result;
    {
        MachineLock hold(this);
        if (!slot)
            slot = made;
        else
            spare = made;
        result = slot;
    }
    // The surplus context is released after the lock is gone, because ReleaseReference enters the
    // barrier.
    if (spare)
        ReleaseReference(u64{spare->handle} << 32, nullptr);
    return result;
}

ThreadObject* StandardVM::GetAuxContext() {
    return InstallContext(auxContext_);
}

// Takes the process lock before it looks at the slot and keeps it on return, so each call needs a
// matching UnlockMainContext, even if the context is null. This is what keeps two threads from
// running the main context at once.
ThreadObject* StandardVM::LockMainContext() {
    NBX_IGNORE_STATUS(SSystem::WaitProcessLock(SSystem::kInfiniteWait),
                      "an endless wait ends only with the lock");
    return InstallContext(mainContext_);
}

void StandardVM::UnlockMainContext(ThreadObject*) {
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held since LockMainContext");
}

// The pool is guarded by the process's critical section, not the machine's lock. The context
// returned last is taken first; an empty pool makes a new one after the section is left, since
// that enters the barrier.
ThreadObject* StandardVM::TakePooledContext() {
    {
        SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
        if (!contextPool_.empty()) {
            ThreadObject* context = contextPool_.back();
            contextPool_.pop_back();
            return context;
        }
    }
    return NewContext();
}

// The context must be finished with its call, because the next taker may get it at once. Null must
// not be passed: it would be handed out like a context.
void StandardVM::ReturnPooledContext(ThreadObject* context) {
    SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
    contextPool_.push_back(context);
}

namespace {

// Splits the address into offset and code handle and returns the register kRegAcc after the call.
// Since 0 also stands for a fault or a missing context, a caller can't tell these from a function
// that returns 0.
u64 CallOn(ThreadObject* context, u64 address, const u64* args, int count) {
    if (!context)
        return 0;
    // A fault is reported by the context's call; the answer is then 0.
    if (context->Call(static_cast<u32>(address), static_cast<u32>(address >> 32), args, count))
        return 0;
    return context->context.r[kRegAcc];
}

}  // namespace

// Holds the process lock for the whole call, so calls from several threads run one after another.
u64 StandardVM::CallFunction(u64 address, const u64* args, int count) {
    ThreadObject* context = LockMainContext();
    const u64 result = CallOn(context, address, args, count);
    UnlockMainContext(context);
    return result;
}

// Takes a context of its own instead of the main one, so calls from different threads can run side
// by side without the process lock.
u64 StandardVM::CallFunctionPooled(u64 address, const u64* args, int count) {
    ThreadObject* context = TakePooledContext();
    const u64 result = CallOn(context, address, args, count);
    if (context)
        ReturnPooledContext(context);
    return result;
}

namespace {

// The first 8 bytes of the object hold the address of its function table, whose entries are 8
// bytes each: slot 3 is read at table + 24. Both reads go through MapPointer, which gives null for
// a bad address; function is then left unchanged.
bool VirtualTarget(VirtualMachine* vm, u64 object, int slot, u64& function) {
    u64 table = 0;
    const void* p = vm->MapPointer(object, 8);
    if (!p) {
        SSystem::DebugPrint("invalid object %08X:%08X to call virtual #%d\n",
                            static_cast<u32>(object >> 32), static_cast<u32>(object), slot);
        return false;
    }
    std::memcpy(&table, p, 8);
    const void* q = vm->MapPointer(table + 8 * static_cast<u64>(static_cast<u32>(slot)), 8);
    if (!q) {
        SSystem::DebugPrint("invalid index %08X:%08X to call virtual #%d\n",
                            static_cast<u32>(object >> 32), static_cast<u32>(object), slot);
        return false;
    }
    std::memcpy(&function, q, 8);
    return true;
}

}  // namespace

// The object's address serves only to find the function. It isn't added to args, so the caller
// must include it there if the function expects it.
u64 StandardVM::CallVirtual(u64 objectAddress, int slot, const u64* args, int count) {
    u64 function = 0;
    return VirtualTarget(this, objectAddress, slot, function) ? CallFunction(function, args, count)
                                                              : 0;
}

u64 StandardVM::CallVirtualPooled(u64 objectAddress, int slot, const u64* args, int count) {
    u64 function = 0;
    return VirtualTarget(this, objectAddress, slot, function)
               ? CallFunctionPooled(function, args, count)
               : 0;
}

// Stops at the first function that reports a message; the ones after it don't run.
const char16_t* StandardVM::RunFunctions(ThreadObject* context, const std::vector<u32>& offsets,
                                         u32 index) {
    for (u32 offset : offsets)
        if (const char16_t* m = context->Call(offset, kCodeHandle | index, nullptr, 0))
            return m;
    return nullptr;
}

// The refusal test comes before any table is touched, so a refused module leaves no trace. The
// initialisers run last, after the barrier is gone, because they are script code that needs the
// module linked and other threads moving. If one fails, its message is returned but the module
// stays registered. A null context skips them.
const char16_t* StandardVM::AddModuleWith(ThreadObject* context, ExecutableModule* module,
                                          int index) {
    if (module->FindRefusedNativeImport())
        return kRefusedNativeImportMessage;
    u32 at = 0;
    {
        ExclusiveChange hold(this);
        if (index < 0) {
            at = static_cast<u32>(modules.size());
            // With entries {A, empty, B} a negative index takes slot 1; with {A, B} it takes slot
            // 2 and the list grows.
            for (u32 i = 0; i < modules.size(); ++i)
                if (!modules[i]) {
                    at = i;
                    break;
                }
        } else {
            at = static_cast<u32>(index);
        }
        if (modules.size() <= at)
            modules.resize(at + 1, nullptr);
        modules[at] = module;
        NoteModuleSlot(at);
        module->Link(static_cast<int>(at), factoryNames_, nativeNames_);
        NBX_IGNORE_STATUS(module->ResolveImports(modules),
                          "an import found in no module keeps the address its file gives");
        Object* images[4] = {&module->codeImage, &module->globalImage, &module->constImage,
                             &module->sharedImage};
        const u32 spaces[4] = {kSpaceCode, kSpaceGlobal, kSpaceConstant, kSpaceShared};
        for (int i = 0; i < 4; ++i) {
            std::vector<Object*>& list = images_[i];
            if (list.size() <= at)
                list.resize(at + 1, nullptr);
            list[at] = images[i];
            // The handle matches the place in the list, as GetObject expects: the global image
            // (space 4) of slot 2 gets 0x04000002.
            images[i]->handle = spaces[i] << 24 | at;
        }
        OnModuleAdded(static_cast<int>(at), module);
    }
    return context ? RunFunctions(context, module->initFunctions, at) : nullptr;
}

// The process lock is held while the initialisers run, so main context calls from other threads
// wait until the module is ready.
const char16_t* StandardVM::AddModule(ExecutableModule* module, int index) {
    ThreadObject* context = LockMainContext();
    const char16_t* m = AddModuleWith(context, module, index);
    UnlockMainContext(context);
    return m;
}

// The finalisers run first, while the module's code and data can still be reached through its
// handles. A module that isn't in the list changes nothing. The module object itself isn't deleted
// here.
void StandardVM::RemoveModuleWith(ThreadObject* context, ExecutableModule* module) {
    if (context && module->moduleNumber >= 0)
        NBX_IGNORE_STATUS(
            RunFunctions(context, module->termFunctions, static_cast<u32>(module->moduleNumber)),
            "a finaliser's fault is reported by its context; the module goes anyway");
    ExclusiveChange hold(this);
    for (u32 i = 0; i < modules.size(); ++i) {
        if (modules[i] != module)
            continue;
        OnModuleRemoved(static_cast<int>(i), module);
        // The entry stays, empty: later modules keep their indexes, which
        // their images' handles carry.
        modules[i] = nullptr;
        NoteModuleSlot(i);
        for (auto& list : images_)
            if (i < list.size())
                list[i] = nullptr;
        // 0 is the mark for "no handle", so the images no longer claim an entry that another
        // module may take over.
        module->codeImage.handle = module->globalImage.handle = module->constImage.handle =
            module->sharedImage.handle = 0;
        module->moduleNumber = -1;
        break;
    }
}

void StandardVM::RemoveModule(ExecutableModule* module) {
    ThreadObject* context = LockMainContext();
    RemoveModuleWith(context, module);
    UnlockMainContext(context);
}

// Answers 1 for a handle outside the code space, an empty or missing slot, or an offset in no
// function; module is written only on success.
NBXError StandardVM::GetFunctionAt(ExecutableModule** module,
                                   const ExecutableModule::FunctionRecord** record, u32 offset,
                                   u32 codeHandle) {
    if (codeHandle >> 24 != kSpaceCode)
        return 1;
    MachineLock hold(this);
    const u32 index = codeHandle & 0xFFFFFF;
    ExecutableModule* m = index < modules.size() ? modules[index] : nullptr;
    if (!m || !m->FindFunctionAt(offset, record))
        return 1;
    *module = m;
    return 0;
}

// Threads are collected under the lock but aborted without it, as a thread may need the lock to
// come to its end. Then the contexts are forgotten, the heaps emptied and the module lists
// cleared. No finalisers run, and the modules themselves aren't deleted.
void StandardVM::StopAll() {
    std::vector<ThreadObject*> threads;
    {
        MachineLock hold(this);
        for (u32 id : {kSpaceHeap, kSpaceSharedHeap}) {
            ObjectHeap& heap = *heaps_[id - kSpaceHeap];
            for (u32 i = 0; i < heap.GetLength(); ++i)
                if (Object* o = heap[i])
                    if (auto* t =
                            static_cast<ThreadObject*>(o->DynamicCast(&ThreadObject::classInfo)))
                        threads.push_back(t);
        }
    }
    for (ThreadObject* t : threads)
        NBX_IGNORE_STATUS(t->Abort(),
                          "refused only on its own thread, which ends with the machine");
    {
        MachineLock hold(this);
        mainContext_ = nullptr;
        auxContext_ = nullptr;
    }
    {
        SSystem::SCriticalSectionLock hold(SSystem::ProcessCriticalSection);
        contextPool_.clear();
    }
    // Waits until no other thread is inside a main context call, because Reset deletes that
    // context.
    NBX_IGNORE_STATUS(SSystem::WaitProcessLock(SSystem::kInfiniteWait),
                      "an endless wait ends only with the lock");
    Reset();
    {
        // Cleared after Reset, so objects that are told of their release there can still reach the
        // modules and images.
        ExclusiveChange hold(this);
        modules.clear();
        nativeCalls_.ClearSlots();
        for (auto& list : images_)
            list.clear();
    }
    NBX_IGNORE_STATUS(SSystem::ProcessMutex.Unlock(), "held since the wait above");
}

const char16_t* StandardVM::GetScriptClassName() {
    return u"SSystem::Zerova2VM";
}

// An owner that calls this and then deletes the machine runs StopAll twice, so it must be able to
// work on tables that are already empty.
void StandardVM::OnRelease(VirtualMachine*, Context*) {
    StopAll();
}

}  // namespace ULCZerova2
