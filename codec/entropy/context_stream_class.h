// Class records of the streams that carry a coding context as a second base
// (checksum and cipher streams): the stream answers for its own line of
// records and also for the context's record, and a cast to that record
// yields the context part of the object.
#pragma once

#include "base/object/object.h"

#define NBX_DECLARE_CONTEXT_STREAM_CLASS(Context)                                          \
public:                                                                                    \
    static const NBXClassInfo classInfo;                                                   \
    const NBXClassInfo* GetClassInfo() const override {                                    \
        return &classInfo;                                                                 \
    }                                                                                      \
    const char* GetClassName() const override {                                            \
        return classInfo.className;                                                        \
    }                                                                                      \
    bool IsKindOf(const NBXClassInfo* record) const override {                             \
        return record == &Context::classInfo || nbxRecordIsKindOf(&classInfo, record);     \
    }                                                                                      \
    void* DynamicCast(const NBXClassInfo* record) override {                               \
        if (record == &Context::classInfo)                                                 \
            return static_cast<Context*>(this);                                            \
        return nbxRecordIsKindOf(&classInfo, record) ? static_cast<void*>(this) : nullptr; \
    }

// The record of a context class: a plain record with no base, since the
// context is no engine object on its own.
#define NBX_IMPLEMENT_CONTEXT_RECORD(Context) \
    const NBXClassInfo Context::classInfo = {#Context, nullptr, nullptr}
