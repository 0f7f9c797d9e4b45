// The machine record: u32 flags (7 with an auxiliary context, else 0),
// the auxiliary context's thread record, the factory and syscall name
// lists, then heap 7. A name list is a u32 count and that many names
// (u32 length in UTF-16 units, the units; 0xFFFFFFFF: no name).
#include "runtime/file/stream.h"
#include "vm/machine/standard_vm.h"
#include "vm/machine/thread_object.h"
#include "vm/object/stream_io.h"
#include "vm/processor/exclusive.h"

namespace ULCZerova2 {

using ULCZerova2Processor::EnterExclusive;
using ULCZerova2Processor::LeaveExclusive;

namespace {

constexpr u32 kAuxContext = 1, kFactoryNames = 2, kSyscallNames = 4;
constexpr u32 kMissingName = 0xFFFFFFFFu;

// Writes names in list order. A name without text gets only the marker, one of length 0 gets a
// plain 0, so the two stay distinct in the stream.
bool WriteNames(SSystem::SFileInterface* out, const SortedNameList& list) {
    if (!WriteU32(out, list.GetCount()))
        return false;
    for (u32 i = 0; i < list.GetCount(); ++i) {
        const SSystem::SString& name = list.GetAt(i);
        if (!name.GetText()) {
            if (!WriteU32(out, kMissingName))
                return false;
            continue;
        }
        if (!WriteU32(out, name.GetLength()) ||
            !WriteExact(out, name.GetText(), name.GetLength() * 2))
            return false;
    }
    return true;
}

// Counts and lengths come from outside: each is held against the bytes the
// stream has left before anything is sized by it.
bool ReadNames(SSystem::SFileInterface* in, SortedNameList& list) {
    u32 count = 0;
    if (!ReadU32(in, count))
        return false;
    // Each name takes at least its 4-byte length, so 100 bytes left can hold no more than 25
    // names. A stream that cannot tell what is left is held to a fixed limit of 16777216 names.
    const u64 left = RemainingBytes(in);
    if (left != kUnknownRemaining ? u64{count} * 4 > left : count > (1u << 24))
        return false;
    // Emptied only after the count has passed, so a refused count leaves the old names in place.
    list.RemoveAll();
    std::u16string name;
    for (u32 i = 0; i < count; ++i) {
        u32 length = 0;
        if (!ReadU32(in, length))
            return false;
        if (length == kMissingName) {
            // An entry is added even for a missing name, so the names behind it keep their
            // positions.
            list.Add(u"", 0);
            continue;
        }
        // The same check for the units, two bytes each: a length of 50 needs 100 bytes left.
        // Without a known remainder the limit is 1048576 units.
        const u64 rest = RemainingBytes(in);
        if (rest != kUnknownRemaining ? u64{length} * 2 > rest : length > (1u << 20))
            return false;
        name.resize(length);
        if (length && !ReadExact(in, name.data(), length * 2))
            return false;
        list.Add(name.c_str(), length);
    }
    // The index is rebuilt once, after the last name is in.
    list.RebuildIndex();
    return true;
}

}  // namespace

// Prepares both the auxiliary context and heap 7 even if the first fails, and reports 1 if either
// did.
NBXError StandardVM::PrepareSave(VirtualMachine*, Context*) {
    NBXError result = 0;
    if (auxContext_ && auxContext_->PrepareSave(this, &auxContext_->context) != 0)
        result = 1;
    if (heaps_[0]->PrepareSave(this, nullptr) != 0)
        result = 1;
    return result;
}

// Writes the parts in the order LoadRecord reads them, stopping at the first failure. The main
// context is locked before the machine and unlocked after it, and the machine lock spans all parts
// so that they describe one moment.
NBXError StandardVM::SaveRecord(SSystem::SFileInterface* stream, bool state) {
    ThreadObject* main = LockMainContext();
    Context* context = main ? &main->context : nullptr;
    bool ok;
    {
        MachineLock hold(this);
        // The name lists are written only together with the auxiliary context, though the loader
        // tests each bit by itself.
        const u32 flags = auxContext_ ? kAuxContext | kFactoryNames | kSyscallNames : 0;
        ok = WriteU32(stream, flags);
        if (ok && (flags & kAuxContext))
            ok = auxContext_->Save(stream, this, context) == 0;
        if (ok && (flags & kFactoryNames))
            ok = WriteNames(stream, factoryNames_);
        if (ok && (flags & kSyscallNames))
            ok = WriteNames(stream, nativeNames_);
        if (ok)
            ok = (state ? heaps_[0]->SaveObjectsState(stream, this, context)
                        : heaps_[0]->SaveObjects(stream, this, context)) == 0;
    }
    UnlockMainContext(main);
    return ok ? 0 : 1;
}

// Replaces heap 7 and whatever the flags name by the stream's contents. The old heap is emptied
// before the first byte is read, so a failed load does not bring it back.
NBXError StandardVM::LoadRecord(SSystem::SFileInterface* stream, bool state) {
    ThreadObject* main = LockMainContext();
    Context* context = main ? &main->context : nullptr;
    // Heap 7 is released first: its objects go outside the barrier.
    std::vector<Object*> released;
    {
        // The barrier is entered before the lock and left after it, the same order as in
        // ReallocateMemory; mixing the orders could deadlock two threads.
        EnterExclusive();
        EnterLock();
        for (u32 j = 0; j < heaps_[0]->GetLength(); ++j)
            if (Object* o = heaps_[0]->RemoveObjectAt(j))
                released.push_back(o);
        heaps_[0]->ReleaseAll(this, context);
        // Pool 0 is forgotten along with the heap: a handle left in it could later name a
        // different block.
        memoryPools_[0] = {};
        LeaveLock();
        LeaveExclusive();
    }
    // A destructor may have to wait, as a thread object's does in Abort for its OS thread. Waiting
    // inside the barrier could block the very thread it waits for.
    for (Object* o : released) {
        o->OnRelease(this, context);
        delete o;
    }
    bool ok = true;
    u32 flags = 0;
    ok = ReadU32(stream, flags);
    if (ok && (flags & kAuxContext)) {
        ThreadObject* aux = GetAuxContext();
        ok = aux && aux->Load(stream, this, context) == 0;
        // Set after Load whatever its result, so that the context points at this machine and at
        // its own object.
        if (aux) {
            aux->context.machine = this;
            aux->context.thread = aux;
        }
    }
    // Names and objects are replaced with running code held off, and the names come before the
    // objects, as they were written.
    EnterExclusive();
    EnterLock();
    if (ok && (flags & kFactoryNames)) {
        ok = ReadNames(stream, factoryNames_);
        // Entries cached for the old list may not match the new one, so they go even if reading
        // failed halfway. The native calls below are cleared for the same reason.
        factoryCache_.clear();
    }
    if (ok && (flags & kSyscallNames)) {
        ok = ReadNames(stream, nativeNames_);
        nativeCalls_.Clear();
    }
    if (ok)
        ok = (state ? heaps_[0]->LoadObjectsState(stream, this, context)
                    : heaps_[0]->LoadObjects(stream, this, context)) == 0;
    LeaveLock();
    LeaveExclusive();
    UnlockMainContext(main);
    return ok ? 0 : 1;
}

// This object is the machine, so the machine and context parameters stay unused: SaveRecord passes
// itself and the main context down. The same holds for the three calls that follow.
NBXError StandardVM::Save(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return SaveRecord(stream, false);
}

NBXError StandardVM::SaveState(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return SaveRecord(stream, true);
}

NBXError StandardVM::Load(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return LoadRecord(stream, false);
}

NBXError StandardVM::LoadState(SSystem::SFileInterface* stream, VirtualMachine*, Context*) {
    return LoadRecord(stream, true);
}

// Unlike loading, this passes the caller's context on to heap 7, and so does Resume.
NBXError StandardVM::AfterLoad(VirtualMachine*, Context* context) {
    return heaps_[0]->AfterLoad(this, context);
}

NBXError StandardVM::Resume(VirtualMachine*, Context* context) {
    return heaps_[0]->Resume(this, context);
}

}  // namespace ULCZerova2
