/*
 * Keeps a calendar record and converts it to and from a signed count of milliseconds since 1970.
 * Both directions pass through the record's day number, shifted by the day number of 1970/01/01,
 * while the time of day is plain arithmetic on the rest. Comparison, assignment and printing work
 * on the record itself, and operands from scripts are first resolved by From.
 */
#include "script/builtins/date/date.h"

#include <cstdio>

#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLDate, PLObject);

namespace Pellion {

namespace {

constexpr i64 kMillisecondsPerDay = 86400000;

i64 Epoch() {
    return static_cast<i64>(SSystem::SDateTime::GetDayNumber(1970, 1, 1));
}

// Floor division and its non-negative rest.
i64 FloorDivide(i64 value, i64 divisor, i64& rest) {
    // C++ division truncates toward zero, so a negative rest is moved up by one divisor. For -1
    // and 86400000 the quotient 0 and rest -1 become -1 and 86399999. The divisor has to be
    // positive.
    i64 quotient = value / divisor;
    rest = value % divisor;
    if (rest < 0) {
        rest += divisor;
        --quotient;
    }
    return quotient;
}

}  // namespace

PLDate* PLDate::From(PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    return target ? static_cast<PLDate*>(target->DynamicCast(&PLDate::classInfo)) : nullptr;
}

// The i64 factors keep the products in 64 bits. 1970/01/02 00:00:01.500 gives 86400000 + 1500 =
// 86401500. A time field above its usual range is not refused but simply adds its full length.
i64 PLDate::GetMilliseconds() const {
    const i64 days = static_cast<i64>(SSystem::SDateTime::GetDayNumber(record_.year, record_.month,
                                                                       record_.day)) -
                     Epoch();
    return days * kMillisecondsPerDay + record_.hour * i64{3600000} + record_.minute * i64{60000} +
           record_.second * i64{1000} + record_.milliseconds;
}

void PLDate::SetMilliseconds(i64 value) {
    i64 rest = 0;
    const i64 days = FloorDivide(value, kMillisecondsPerDay, rest);
    const i64 dayNumber = Epoch() + days;
    // Nothing lies before 1 January of year 1.
    record_.SetDayNumber(dayNumber < 0 ? 0 : static_cast<u64>(dayNumber));
    // The rest is less than one day, so the hour needs no modulo. A count of 90061001 leaves one
    // day and 3661001, which splits into 01:01:01.001.
    record_.milliseconds = static_cast<u16>(rest % 1000);
    record_.second = static_cast<u16>(rest / 1000 % 60);
    record_.minute = static_cast<u16>(rest / 60000 % 60);
    record_.hour = static_cast<u16>(rest / 3600000);
}

void PLDate::SetCalendarDate(i64 year, i64 month, i64 day) {
    // Years and months outside the calendar's reach keep to what the day
    // count can hold; the day is added signed so that 0 and below step back.
    if (year < 1)
        year = 1;
    if (year > 0xFFFFFF)
        year = 0xFFFFFF;
    if (month < 0)
        month = 0;
    if (month > 13)
        month = 13;
    // The limits above come before the casts to u32, where a negative value would wrap. Starting
    // from day 1 of the month makes any day an offset: (2023, 3, 0) is 1 March minus one day, 28
    // February.
    const i64 dayNumber = static_cast<i64>(SSystem::SDateTime::GetDayNumber(
                              static_cast<u32>(year), static_cast<u32>(month), 1)) +
                          day - 1;
    record_.SetDayNumber(dayNumber < 0 ? 0 : static_cast<u64>(dayNumber));
}

bool PLDate::GetInteger(i64& out) {
    out = GetMilliseconds();
    return true;
}

bool PLDate::ToString(SSystem::SString& out) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%03d",
                                     record_.year, record_.month, record_.day, record_.hour,
                                     record_.minute, record_.second, record_.milliseconds);
    char16_t wide[64];
    int i = 0;
    // The formatted text is plain ASCII, so widening each char is enough. The bound of 63 leaves
    // room for the terminator.
    for (; i < length && i < 63; ++i)
        wide[i] = static_cast<char16_t>(text[i]);
    wide[i] = 0;
    out = wide;
    return true;
}

bool PLDate::Equals(PLObject* other) {
    PLDate* date = From(other);
    return date && record_.Compare(date->record_) == 0;
}

// The new object gets its own copy of the record, so later changes to it do not reach this one.
PLObject* PLDate::Instantiate(PLContext*) {
    return new PLDate(GetOwnClass(), record_);
}

template <typename Test>
PLObject* PLDate::CompareWith(PLContext* ctx, PLObject* other, Test test) {
    // The test receives Compare's result with this date on the left, so a positive value means
    // this date is the later one.
    PLDate* date = From(other);
    return ctx->NewBoolean(date && test(record_.Compare(date->record_)));
}

PLObject* PLDate::IsEqual(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c == 0; });
}
PLObject* PLDate::IsNotEqual(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c != 0; });
}
PLObject* PLDate::IsGreaterOrEqual(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c >= 0; });
}
PLObject* PLDate::IsGreater(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c > 0; });
}
PLObject* PLDate::IsLessOrEqual(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c <= 0; });
}
PLObject* PLDate::IsLess(PLContext* ctx, PLObject* other) {
    return CompareWith(ctx, other, [](int c) { return c < 0; });
}

PLObject* PLDate::Assign(PLContext* ctx, PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    i64 milliseconds = 0;
    // A date is copied field by field without going through milliseconds. Other operands must be
    // numbers, and after an error the record is unchanged.
    if (PLDate* date = From(target)) {
        record_ = date->record_;
    } else if (target && (target->IsInteger() || target->IsReal()) &&
               target->GetInteger(milliseconds)) {
        SetMilliseconds(milliseconds);
    } else {
        ctx->RaiseError(u"Date へ代入できません");
        return nullptr;
    }
    // The caller receives a reference of its own to this object.
    AddRef();
    return this;
}

}  // namespace Pellion
