// Work handed to another thread: SProcedure, and SSyncProcedure, a
// procedure that one thread hands to another and waits for.
#pragma once

#include <atomic>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/thread/sync.h"

namespace SSystem {

// A thread calls OnBegin, Run and OnEnd in this order. OnEnd is the last
// thing a thread does with its procedure, so a procedure may delete itself
// there.
class SProcedure {
public:
    SProcedure() = default;
    virtual ~SProcedure();
    SProcedure(const SProcedure&) = delete;
    SProcedure& operator=(const SProcedure&) = delete;

    [[nodiscard]] virtual NBXError Run() = 0;
    virtual void OnBegin();
    virtual void OnEnd();

    // Lets SSyncProcedure be cast to its procedure part.
    static const NBXClassInfo classInfo;
};

// True when the record names SProcedure: engine classes that are also
// procedures answer it in their kind-of test and down-cast.
bool IsProcedureClassRecord(const NBXClassInfo* record);

// Declares the record and the class-information overrides of an engine
// class whose first base is NBXObject and which is also an SProcedure: its
// kind-of test and down-cast answer SProcedure's record as well.
#define NBX_DECLARE_PROCEDURE_CLASS()                                                              \
public:                                                                                            \
    static const NBXClassInfo classInfo;                                                           \
    const NBXClassInfo* GetClassInfo() const override {                                            \
        return &classInfo;                                                                         \
    }                                                                                              \
    const char* GetClassName() const override {                                                    \
        return classInfo.className;                                                                \
    }                                                                                              \
    bool IsKindOf(const NBXClassInfo* record) const override {                                     \
        return ::SSystem::IsProcedureClassRecord(record) || nbxRecordIsKindOf(&classInfo, record); \
    }                                                                                              \
    void* DynamicCast(const NBXClassInfo* record) override {                                       \
        if (::SSystem::IsProcedureClassRecord(record))                                             \
            return static_cast<::SSystem::SProcedure*>(this);                                      \
        return nbxRecordIsKindOf(&classInfo, record) ? static_cast<NBXObject*>(this) : nullptr;    \
    }

// Handshake between a running side (OnBegin, Run, OnEnd) and a waiting side
// (WaitForCompletion, then Abandon). Either side may give up; the object is
// deleted exactly once, by whichever side finishes last. Allocate it with
// new: it deletes itself.
class SSyncProcedure : public NBXObject, public SProcedure {
    NBX_DECLARE_PROCEDURE_CLASS()

public:
    // `procedure` may be null (derived classes override Run themselves);
    // with `ownsProcedure` it is deleted when the run ends.
    explicit SSyncProcedure(SProcedure* procedure = nullptr, bool ownsProcedure = false);
    ~SSyncProcedure() override;

    [[nodiscard]] NBXError Run() override;
    void OnBegin() override;
    // The completion step: derived classes that override it call it last.
    void OnEnd() override;

    // Waiting side: 0 done, NBX_TIMEOUT, or NBX_FAILURE. Infinite waits keep
    // the calling thread's engine window painting.
    [[nodiscard]] NBXError WaitForCompletion(u64 milliseconds);
    // Waiting side: gives the object up; it must not be used afterwards.
    void Abandon();

protected:
    bool abandoned = false;
    bool finished = false;
    bool ownsProcedure = false;
    u32 waiters = 0;
    SProcedure* procedure = nullptr;
    SSignalEvent done;
    SCriticalSection lock;
};

}  // namespace SSystem
