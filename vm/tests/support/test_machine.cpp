/*
 * Implements the VirtualMachine interface with plain tables: images per module, three object
 * heaps, and maps from names to natives and factories. AddModule links a module against the shared
 * name lists, which gives class and native names their numbers; SystemCall and NewObjectByImport
 * later go from number to name to function. Natives and factories may therefore be added before or
 * after the module, as long as they are there when first used. Name lookups run under the machine
 * lock, and the functions they find are called after it is released.
 */
#include "vm/tests/support/test_machine.h"

#include "base/platform/platform.h"
#include "runtime/thread/sync.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2::Testing {

namespace {

// Maps a handle space to its index in images_: 1, 4, 5 and 6 become 0 to 3, and -1 means the space
// holds no module image. AddModule fills the lists in the same order.
int ImageList(u32 space) {
    switch (space) {
        case 1:
            return 0;
        case 4:
            return 1;
        case 5:
            return 2;
        case 6:
            return 3;
        default:
            return -1;
    }
}

}  // namespace

TestMachine::TestMachine() {
    // Heap ids and array indexes differ by 7, which Heap(), GetObject and the reference methods
    // rely on.
    for (u32 i = 0; i < 3; ++i)
        heaps_[i] = std::make_unique<ObjectHeap>(7 + i);
    AddFactory(u"SSystem::Buffer", ulc_new_object_SSystem_Buffer);
    AddFactory(u"SSystem::DualBuffer", ulc_new_object_SSystem_DualBuffer);
    AddFactory(u"SSystem::Reference", ulc_new_object_SSystem_Reference);
}

TestMachine::~TestMachine() {
    // Done in the destructor's body, while the members and the machine passed to ReleaseAll still
    // exist.
    for (auto& heap : heaps_)
        heap->ReleaseAll(this, nullptr);
}

Object* TestMachine::GetObject(u32 handle) {
    // The top 8 bits are the space and the low 24 the index: 0x05000002 is space 5, index 2, which
    // leads to images_[2][2], the constant image of module 2.
    const u32 space = handle >> 24;
    const u32 index = handle & 0xFFFFFF;
    if (const int list = ImageList(space); list >= 0)
        return index < images_[list].size() ? images_[list][index] : nullptr;
    if (space >= 7 && space <= 9) {
        ObjectHeap& heap = *heaps_[space - 7];
        return index < heap.GetLength() ? heap[index] : nullptr;
    }
    return nullptr;
}

int TestMachine::FindObjectImport(const char16_t* className) {
    MachineLock hold(this);
    return classNames.Find(className);
}

int TestMachine::GetObjectImport(const char16_t* className) {
    MachineLock hold(this);
    return classNames.FindOrAdd(className, NameLength(className));
}

Object* TestMachine::NewObjectByImport(Context* context, int index) {
    // The factory is looked up under the lock but called outside it, so it can call back into the
    // machine. A bad index or a class without a factory gives null.
    ObjectFactory factory = nullptr;
    {
        MachineLock hold(this);
        if (index < 0 || static_cast<u32>(index) >= classNames.GetCount())
            return nullptr;
        const SSystem::SString& name = classNames.GetAt(static_cast<u32>(index));
        auto it = factories_.find(std::u16string(name.GetText(), name.GetLength()));
        if (it != factories_.end())
            factory = it->second;
    }
    return factory ? factory(context, static_cast<u32>(index)) : nullptr;
}

const char16_t* TestMachine::SystemCall(Context* context, u32 index, const u64* args) {
    NativeFunction function = nullptr;
    {
        MachineLock hold(this);
        if (index < nativeCache_.size())
            function = nativeCache_[index];
        // The slow path goes through the name and stores the result by index, so later calls skip
        // the map. Names without a native are not cached, so one added later is still found.
        if (!function && index < nativeNames.GetCount()) {
            const SSystem::SString& name = nativeNames.GetAt(index);
            auto it = natives_.find(std::u16string(name.GetText(), name.GetLength()));
            if (it != natives_.end()) {
                function = it->second;
                if (nativeCache_.size() <= index)
                    nativeCache_.resize(index + 1);
                nativeCache_[index] = function;
            }
        }
        if (!function) {
            // Kept in a member because the caller receives a bare pointer. The text stays valid
            // until the next failing call overwrites it.
            emptyVectorMessage_ = u"system call empty vector (";
            if (index < nativeNames.GetCount()) {
                const SSystem::SString& name = nativeNames.GetAt(index);
                emptyVectorMessage_.append(name.GetText(), name.GetLength());
            }
            emptyVectorMessage_ += u")";
            return emptyVectorMessage_.c_str();
        }
    }
    return function(context, args);
}

u64 TestMachine::NewReference(Object* object, u32 kind) {
    MachineLock hold(this);
    // Kind 2 goes to heap 8 and kind 3 to heap 9; other kinds land in heap 7. The handle is
    // returned in the upper 32 bits with offset 0, and 0 means the object was not added.
    ObjectHeap& heap = kind == 2 ? *heaps_[1] : kind == 3 ? *heaps_[2] : *heaps_[0];
    const int index = heap.AddObject(object);
    return index < 0 ? 0 : u64{heap.MakeHandle(static_cast<u32>(index))} << 32;
}

u64 TestMachine::SetReference(u32 handle, Object* object) {
    const u32 space = handle >> 24;
    if (space < 7 || space > 9)
        return 0;
    MachineLock hold(this);
    ObjectHeap& heap = *heaps_[space - 7];
    const int index = heap.SetObjectAt(handle & 0xFFFFFF, object);
    return index < 0 ? 0 : u64{heap.MakeHandle(static_cast<u32>(index))} << 32;
}

void TestMachine::ReleaseReference(u64 address, Context* context) {
    const u32 handle = static_cast<u32>(address >> 32);
    const u32 space = handle >> 24;
    if (space < 7 || space > 9)
        return;
    // The object is taken out of its heap inside the exclusive section and the lock, in the same
    // order as in AddModule. OnRelease and the delete follow after both are left, so release code
    // can use the machine again. An empty slot gives null and nothing more happens.
    Object* removed = nullptr;
    ULCZerova2Processor::EnterExclusive();
    {
        MachineLock hold(this);
        removed = heaps_[space - 7]->RemoveObjectAt(handle & 0xFFFFFF);
    }
    ULCZerova2Processor::LeaveExclusive();
    if (removed) {
        removed->OnRelease(this, context);
        delete removed;
    }
}

// Answers 0 when the event was obtained, 4 on timeout and 2 when the context stopped running.
// Waiting goes in steps of at most 10 ms, so that a change of run mode is noticed even during an
// endless wait.
int TestMachine::WaitWhileRunning(Context* context, SSystem::SSynchronismInterface* event,
                                  u64 timeout) {
    const u64 start = nbx::platform::MonotonicNanoseconds() / 1000000;
    while (context->LoadRunMode() == ULCZerova2Processor::kRunRunning) {
        u64 step = 10;
        if (timeout != ~u64{0}) {
            const u64 elapsed = nbx::platform::MonotonicNanoseconds() / 1000000 - start;
            // Tested before the event, so a timeout of 0 answers 4 without looking at it.
            if (elapsed >= timeout)
                return 4;
            // The last step is shortened to the time left: with a timeout of 15 and 10 ms gone, it
            // is 5.
            step = timeout - elapsed < 10 ? (timeout - elapsed ? timeout - elapsed : 1) : 10;
        }
        // Without an event this is a plain sleep that a change of run mode can end early.
        if (event) {
            if (event->Wait(step) == 0)
                return 0;
        } else {
            nbx::platform::SleepMilliseconds(static_cast<u32>(step));
        }
    }
    return 2;
}

void TestMachine::ReportUnhandledException(Context*, const char16_t* message) {
    reported.emplace_back(message ? message : u"");
}

u32 TestMachine::OnTrap(Context* context, u32 flags) {
    if (trapHandler)
        return trapHandler(context, flags);
    return VirtualMachine::OnTrap(context, flags);
}

u64 TestMachine::FindFunction(const char16_t* name) {
    MachineLock hold(this);
    // Modules are searched in the order they were added, so the first one wins when two define the
    // same name.
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (const auto* f = modules[i] ? modules[i]->FindFunction(name) : nullptr)
            return (u64{ULCZerova2Processor::kCodeHandle | static_cast<u32>(i)} << 32) |
                   f->codeOffset;
    return 0;
}

SSystem::SString& TestMachine::MakeBasePath(SSystem::SString& out, const char16_t* path) {
    out = path;
    return out;
}

int TestMachine::AddModule(ExecutableModule* module) {
    ULCZerova2Processor::EnterExclusive();
    EnterLock();
    const u32 index = static_cast<u32>(modules.size());
    // The module is in the list before its imports are resolved, so that list includes the module
    // itself.
    modules.push_back(module);
    module->Link(static_cast<int>(index), classNames, nativeNames);
    const int unresolved = module->ResolveImports(modules);
    Object* images[4] = {&module->codeImage, &module->globalImage, &module->constImage,
                         &module->sharedImage};
    const u32 spaces[4] = {1, 4, 5, 6};
    // One image goes into each list per module, which keeps the position in images_ equal to the
    // module's index. Module 2's constant image gets the handle 5 << 24 | 2 = 0x05000002.
    for (int i = 0; i < 4; ++i) {
        images_[i].push_back(images[i]);
        images[i]->handle = spaces[i] << 24 | index;
    }
    LeaveLock();
    ULCZerova2Processor::LeaveExclusive();
    return unresolved;
}

void TestMachine::AddNative(const std::u16string& name, NativeFunction function) {
    MachineLock hold(this);
    natives_[name] = function;
    // A cached entry might still point to the function just replaced, so all indexes are looked up
    // again by name.
    nativeCache_.clear();
}

void TestMachine::AddFactory(const std::u16string& className, ObjectFactory factory) {
    MachineLock hold(this);
    factories_[className] = factory;
}

}  // namespace ULCZerova2::Testing
