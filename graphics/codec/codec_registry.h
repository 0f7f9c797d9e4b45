// The shape shared by the three codec registries: a process-wide table of
// owned codec objects, read under SSystem::ProcessCriticalSection.
#pragma once

#include "runtime/memory/array.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL::zgl_detail {

template <class T>
class CodecRegistry {
public:
    // `first` (may be null) is registered at once.
    explicit CodecRegistry(T* first) {
        if (first)
            Add(first);
    }
    ~CodecRegistry() {
        for (u32 i = 0; i < entries_.GetLength(); ++i)
            delete entries_[i];
    }
    CodecRegistry(const CodecRegistry&) = delete;
    CodecRegistry& operator=(const CodecRegistry&) = delete;

    bool Add(T* entry) {
        if (!entry)
            return false;
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (entries_.Add(entry) >= 0)
            return true;
        delete entry;
        return false;
    }

    bool Remove(T* entry) {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        const int index = entries_.Find(entry);
        if (index < 0 || !entry)
            return false;
        entries_.RemoveAt(static_cast<u32>(index));
        return true;
    }

    // The first entry for which `test` answers true (asked under the lock).
    template <class Test>
    T* Find(Test test) {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        for (u32 i = 0; i < entries_.GetLength(); ++i)
            if (entries_[i] && test(entries_[i]))
                return entries_[i];
        return nullptr;
    }

    // The entry at `index` (null past the end), with `alsoLocked` run in
    // the same hold of the lock.
    template <class Also>
    T* At(u32 index, Also alsoLocked) {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        if (index >= entries_.GetLength())
            return nullptr;
        alsoLocked();
        return entries_[index];
    }

    template <class Call>
    void Locked(Call call) {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        call();
    }

    u32 Count() {
        SSystem::SCriticalSectionLock lock(SSystem::ProcessCriticalSection);
        return entries_.GetLength();
    }

private:
    SSystem::SPointerArray<T> entries_;
};

}  // namespace ZerovaGL::zgl_detail
