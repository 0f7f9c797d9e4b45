// The class records of the is-a wrappers: an Object that is also an engine
// object. The kind-of test and the down-cast answer the wrapper's own
// records (and the object layer's) with the wrapper and hand every other
// record to the engine part, so a native casts `this` straight to the
// engine class.
#pragma once

#include <cstddef>

#include "vm/object/vm_object.h"

#define ULC_DECLARE_WRAPPER_CLASS()                                      \
public:                                                                  \
    static const NBXClassInfo classInfo;                                 \
    const NBXClassInfo* GetClassInfo() const override {                  \
        return &classInfo;                                               \
    }                                                                    \
    const char* GetClassName() const override {                          \
        return classInfo.className;                                      \
    }                                                                    \
    bool IsKindOf(const NBXClassInfo* record) const override;            \
    void* DynamicCast(const NBXClassInfo* record) override;              \
    /* Both bases bring the library heap's operators; name them once. */ \
    static void* operator new(std::size_t bytes) noexcept {              \
        return ::ULCZerova2::Object::operator new(bytes);                \
    }                                                                    \
    static void operator delete(void* block) noexcept {                  \
        ::ULCZerova2::Object::operator delete(block);                    \
    }

// Inside namespace ULCZerova2; the record is named "ULCZerova2::" + Class
// and has the wrapper base's record (Object or a class derived from it) as
// its base.
#define ULC_IMPLEMENT_WRAPPER_CLASS(Class, WrapperBase, EnginePart)                        \
    const NBXClassInfo Class::classInfo = {"ULCZerova2::" #Class, &WrapperBase::classInfo, \
                                           nullptr};                                       \
    bool Class::IsKindOf(const NBXClassInfo* record) const {                               \
        return nbxRecordIsKindOf(&classInfo, record) || EnginePart::IsKindOf(record);      \
    }                                                                                      \
    void* Class::DynamicCast(const NBXClassInfo* record) {                                 \
        if (nbxRecordIsKindOf(&classInfo, record))                                         \
            return static_cast<::ULCZerova2::Object*>(this);                               \
        return EnginePart::DynamicCast(record);                                            \
    }

// The class records of the has-a wrappers: an Object that holds an engine
// object. The kind-of test and the down-cast answer the wrapper's own
// records (and the object layer's) with the wrapper and hand every other
// record to the held object (none: false and null), so a native casts
// `this` straight to the engine interface. An exception thrown on the way
// answers false and null.
#define ULC_DECLARE_HOLDER_CLASS()                            \
public:                                                       \
    static const NBXClassInfo classInfo;                      \
    const NBXClassInfo* GetClassInfo() const override {       \
        return &classInfo;                                    \
    }                                                         \
    const char* GetClassName() const override {               \
        return classInfo.className;                           \
    }                                                         \
    bool IsKindOf(const NBXClassInfo* record) const override; \
    void* DynamicCast(const NBXClassInfo* record) override;

// Inside namespace ULCZerova2; `held` is an expression for the held engine
// object (an SObject pointer, may be null).
#define ULC_IMPLEMENT_HOLDER_CLASS(Class, WrapperBase, held)                               \
    const NBXClassInfo Class::classInfo = {"ULCZerova2::" #Class, &WrapperBase::classInfo, \
                                           nullptr};                                       \
    bool Class::IsKindOf(const NBXClassInfo* record) const {                               \
        if (nbxRecordIsKindOf(&classInfo, record))                                         \
            return true;                                                                   \
        try {                                                                              \
            const auto* object = (held);                                                   \
            return object && object->IsKindOf(record);                                     \
        } catch (...) {                                                                    \
            return false;                                                                  \
        }                                                                                  \
    }                                                                                      \
    void* Class::DynamicCast(const NBXClassInfo* record) {                                 \
        if (nbxRecordIsKindOf(&classInfo, record))                                         \
            return static_cast<::ULCZerova2::Object*>(this);                               \
        try {                                                                              \
            auto* object = (held);                                                         \
            return object ? object->DynamicCast(record) : nullptr;                         \
        } catch (...) {                                                                    \
            return nullptr;                                                                \
        }                                                                                  \
    }
