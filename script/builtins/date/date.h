// PLDate: a local calendar date and time of day with millisecond
// resolution (no time zone in the object), and its millisecond count: the
// milliseconds since 1970/01/01 00:00:00.000 of the local fields.
#pragma once

#include "runtime/time/time_date.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLDate : public PLObject {
    PL_DECLARE_CLASS()

public:
    PLDate(PLClass* cls, const SSystem::SDateTime& record)
        : PLObject(cls, kTypeOther), record_(record) {}

    const SSystem::SDateTime& GetRecord() const { return record_; }
    SSystem::SDateTime& GetRecord() { return record_; }

    // The millisecond count of the fields (64-bit).
    i64 GetMilliseconds() const;
    // Sets every field from a millisecond count; counts before 1970 use
    // floor division, so -1 is 1969/12/31 23:59:59.999.
    void SetMilliseconds(i64 value);
    // Year, month and day become the calendar date of the day number of
    // (year, month, day): days past a month's end carry into the next, day
    // 0 is the previous month's last day.
    void SetCalendarDate(i64 year, i64 month, i64 day);

    bool GetInteger(i64& out) override;
    bool ToString(SSystem::SString& out) override;
    bool Equals(PLObject* other) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PL_COMPARISON_OVERRIDES()
    PLObject* Assign(PLContext* ctx, PLObject* value) override;

    // The date an operand dereferences to, or null.
    static PLDate* From(PLObject* value);

private:
    // The result of a comparison operator: false when the other is no date.
    template <typename Test>
    PLObject* CompareWith(PLContext* ctx, PLObject* other, Test test);

    SSystem::SDateTime record_;
};

}  // namespace Pellion
