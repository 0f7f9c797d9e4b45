// The root class of every engine class, its class records, and the base
// layer's result-code texts and debug trace.
#pragma once

#include <cstddef>
#include <new>

#include "base/types.h"

// One static, read-only record per class: its name, its base's record and a
// third word that is always null. The record's address is the class's
// identity; names are never compared.
struct NBXClassInfo {
    const char* className;
    const NBXClassInfo* base;
    const NBXClassInfo* secondBase;
};

class NBXObject {
public:
    NBXObject() = default;
    virtual ~NBXObject();

    virtual const NBXClassInfo* GetClassInfo() const;
    virtual const char* GetClassName() const;
    // True when the record is this object's class or one of its ancestors.
    virtual bool IsKindOf(const NBXClassInfo* record) const;
    // This object as the class of the record, or null. A class with more than
    // one base overrides it to return the base sub-object the record names.
    virtual void* DynamicCast(const NBXClassInfo* record);

    // Engine objects live on the global library heap. A failed allocation
    // yields null (and the constructor is not run).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    // The same heap for code that writes new (std::nothrow), generic code
    // shared with plain structures.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        return operator new(size);
    }
    static void operator delete(void* block, const std::nothrow_t&) noexcept {
        operator delete(block);
    }

    static const NBXClassInfo classInfo;
};

// True when `record` is `own` or one of the records reached from it.
bool nbxRecordIsKindOf(const NBXClassInfo* own, const NBXClassInfo* record);

// Typed down-cast through the class records: null for null or a mismatch.
template <class T>
T* nbxCast(NBXObject* object) {
    return object ? static_cast<T*>(object->DynamicCast(&T::classInfo)) : nullptr;
}
template <class T>
const T* nbxCast(const NBXObject* object) {
    return nbxCast<T>(const_cast<NBXObject*>(object));
}

// Declares a class's record and its class-information overrides.
#define NBX_DECLARE_CLASS()                                           \
public:                                                               \
    static const NBXClassInfo classInfo;                              \
    const NBXClassInfo* GetClassInfo() const override {               \
        return &classInfo;                                            \
    }                                                                 \
    const char* GetClassName() const override {                       \
        return classInfo.className;                                   \
    }                                                                 \
    bool IsKindOf(const NBXClassInfo* record) const override {        \
        return nbxRecordIsKindOf(&classInfo, record);                 \
    }                                                                 \
    void* DynamicCast(const NBXClassInfo* record) override {          \
        return IsKindOf(record) ? static_cast<void*>(this) : nullptr; \
    }

// Defines the record of `Class` with `Base` as its base.
#define NBX_IMPLEMENT_CLASS(Class, Base) \
    const NBXClassInfo Class::classInfo = {#Class, &Base::classInfo, nullptr}

// Description text of a result code; never null.
const char* nbxGetErrorMessage(NBXError error);

// The engine's debug trace: diagnostic messages are handed here and discarded.
void nbxDebugTrace(const char* format, ...);
