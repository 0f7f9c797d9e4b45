// Class information of a class with two engine bases: its record names
// both bases, and a cast gives the part of the base that the record
// belongs to.
#pragma once

#include "base/object/object.h"

// Declares the record and the class-information overrides. A cast gives
// the second base's part for a record that only the second base reaches,
// and the first base's part for every other; the first base's operators
// new and delete serve.
#define NBX_DECLARE_CLASS_OF_TWO_BASES(First, Second)                             \
public:                                                                           \
    static const NBXClassInfo classInfo;                                          \
    const NBXClassInfo* GetClassInfo() const override {                           \
        return &classInfo;                                                        \
    }                                                                             \
    const char* GetClassName() const override {                                   \
        return classInfo.className;                                               \
    }                                                                             \
    bool IsKindOf(const NBXClassInfo* record) const override {                    \
        return nbxRecordIsKindOf(&classInfo, record);                             \
    }                                                                             \
    void* DynamicCast(const NBXClassInfo* record) override {                      \
        if (!IsKindOf(record))                                                    \
            return nullptr;                                                       \
        if (record == &classInfo || nbxRecordIsKindOf(&First::classInfo, record)) \
            return static_cast<First*>(this);                                     \
        return static_cast<Second*>(this);                                        \
    }                                                                             \
    using First::operator new;                                                    \
    using First::operator delete;

// Defines the record of `Class` with its two bases.
#define NBX_IMPLEMENT_CLASS_OF_TWO_BASES(Class, First, Second) \
    const NBXClassInfo Class::classInfo = {#Class, &First::classInfo, &Second::classInfo}
