/*
 * Binds the script class Date to PLDate. The method table connects script names to a few native
 * functions, and the getters and setters share one function each, told apart by the value in the
 * last column of their entry. Each native first resolves `this` through ThisDate, then works on
 * the record directly or lets PLDate do the calendar arithmetic. The instance template made in
 * DeclareMembers supplies the record from which new dates are copied.
 */
#include "script/builtins/date/date_class.h"

#include "runtime/parse/parser_error.h"
#include "runtime/time/time_date.h"
#include "script/builtins/date/date.h"
#include "script/core/context.h"

PL_IMPLEMENT_CLASS(PLDateClass, PLClass);

namespace Pellion {

namespace {

// A null answer means the error is already raised in ctx, so callers only have to return.
PLDate* ThisDate(PLContext* ctx, PLObject* self) {
    PLDate* date = PLDate::From(self);
    if (!date)
        ctx->RaiseError(u"this が Date ではありません");
    return date;
}

// The template holds the time at which the class was declared, so the constructor without
// arguments must read the clock again.
PLObject* InitNow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLDate* date = ThisDate(ctx, self))
        date->GetRecord().SetToLocalTime();
    return nullptr;
}

// Serves both the one-argument constructor and setTime. An argument that counts as 0 gives
// 1970/01/01 00:00:00.000.
PLObject* SetTime(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    if (PLDate* date = ThisDate(ctx, self))
        date->SetMilliseconds(PLContext::SArgList(args, count).GetInteger());
    return nullptr;
}

PLObject* CompareTo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLDate* date = ThisDate(ctx, self);
    if (!date)
        return nullptr;
    // The comparison operators answer false for an operand that is no date, whereas this method
    // raises an error.
    PLDate* other = PLDate::From(PLContext::SArgList(args, count).Get(0));
    if (!other) {
        ctx->RaiseError(u"Date.compareTo の引数が Date ではありません");
        return nullptr;
    }
    return ctx->NewInteger(date->GetRecord().Compare(other->GetRecord()), 7);
}

// The getters: which value of the date each answers.
enum Field : std::uintptr_t {
    kFieldDate,
    kFieldDay,
    kFieldHours,
    kFieldMinutes,
    kFieldMonth,
    kFieldSeconds,
    kFieldYear,
    kFieldFullYear,
    kFieldTime,
};

// `field` is the constant from the method's table entry, not something the script passes.
PLObject* Get(PLContext* ctx, std::uintptr_t field, PLObject* self, PLObject**, u32) {
    PLDate* date = ThisDate(ctx, self);
    if (!date)
        return nullptr;
    const SSystem::SDateTime& r = date->GetRecord();
    i64 value = 0;
    switch (field) {
        case kFieldDate:
            value = r.day;
            break;
        case kFieldDay:
            value = r.dayOfWeek;
            break;
        case kFieldHours:
            value = r.hour;
            break;
        case kFieldMinutes:
            value = r.minute;
            break;
        case kFieldMonth:
            // The record counts months from 1 and the script sees them from 0, so a stored 3
            // (March) answers 2.
            value = r.month - 1;
            break;
        case kFieldSeconds:
            value = r.second;
            break;
        case kFieldYear:
            // Years are answered relative to 1900: 1999 gives 99 and 2024 gives 124.
            value = r.year - 1900;
            break;
        case kFieldFullYear:
            value = r.year;
            break;
        // kFieldTime ends up here, as would any value without a case of its own, so a new getter
        // needs its own case.
        default:
            value = date->GetMilliseconds();
            break;
    }
    return ctx->NewInteger(value, 7);
}

PLObject* GetTimezoneOffset(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The date is only checked, not used: the offset is that of the system's zone, whatever day
    // the object holds. Nine hours east of Greenwich, -32400 seconds answer -540.
    if (!ThisDate(ctx, self))
        return nullptr;
    // Seconds to add to local time for universal time, daylight time
    // included: in minutes, positive west of Greenwich.
    return ctx->NewInteger(SSystem::GetTimeZoneInfo(nullptr, 0) / 60, 7);
}

// The setters: which field the argument replaces.
enum Setter : std::uintptr_t {
    kSetDate,
    kSetHours,
    kSetMinutes,
    kSetMonth,
    kSetSeconds,
    kSetYear,
    kSetFullYear,
};

// The date setters go through SetCalendarDate, which normalises the result, while the time setters
// write one field and leave the others alone.
PLObject* Set(PLContext* ctx, std::uintptr_t setter, PLObject* self, PLObject** args, u32 count) {
    PLDate* date = ThisDate(ctx, self);
    if (!date)
        return nullptr;
    // A missing or non-integer argument counts as 0.
    const i64 value = PLContext::SArgList(args, count).GetInteger();
    SSystem::SDateTime& r = date->GetRecord();
    // Time fields take the low 16 bits, without carry.
    const u16 low = static_cast<u16>(static_cast<u64>(value) & 0xFFFF);
    // By this point 65541 has become 5 and -1 has become 65535 in `low`. The date cases use the
    // full `value` instead.
    switch (setter) {
        case kSetDate:
            // Days outside the month carry: 32 in January becomes 1 February, and 0 becomes 31
            // December of the year before.
            date->SetCalendarDate(r.year, r.month, value);
            break;
        case kSetHours:
            r.hour = low;
            break;
        case kSetMinutes:
            r.minute = low;
            break;
        // 1-based, as the day count takes it (1 is January).
        case kSetMonth:
            // The current day is kept as an offset, so a short month can spill over. Choosing 2
            // while the date is 31 January 2023 gives 1 February plus 30 days, 3 March.
            date->SetCalendarDate(r.year, value, r.day);
            break;
        case kSetSeconds:
            r.second = low;
            break;
        case kSetYear:
            // Adds back the 1900 that getYear takes off, so 99 means 1999.
            date->SetCalendarDate(value + 1900, r.month, r.day);
            break;
        default:
            // kSetFullYear takes the year as it is. From 29 February, a year without a leap day
            // leads to 1 March.
            date->SetCalendarDate(value, r.month, r.day);
            break;
    }
    return nullptr;
}

}  // namespace

void PLDateClass::DeclareMembers(PLContext* ctx) {
    // The template is given a real date, so an instance copied from it has a usable record even
    // before its constructor runs.
    SSystem::SDateTime now{};
    now.SetToLocalTime();
    SetInstanceTemplate(ctx, new PLDate(this, now));

    SSystem::SParserErrorTracer tracer;
    // The two <init> entries differ in argument count. The optional last value must match the enum
    // of the function beside it, Field for Get and Setter for Set, because both enums start at 0
    // and a mix-up would still compile.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, InitNow, nullptr, u""},
        {u"<init>", 1, 0, SetTime, nullptr, u"long dateVal"},
        {u"compareTo", 1, kConstMethod, CompareTo, u"int", u"Date date"},
        {u"getDate", 0, kConstMethod, Get, u"int", u"", kFieldDate},
        {u"getDay", 0, kConstMethod, Get, u"int", u"", kFieldDay},
        {u"getHours", 0, kConstMethod, Get, u"int", u"", kFieldHours},
        {u"getMinutes", 0, kConstMethod, Get, u"int", u"", kFieldMinutes},
        {u"getMonth", 0, kConstMethod, Get, u"int", u"", kFieldMonth},
        {u"getSeconds", 0, kConstMethod, Get, u"int", u"", kFieldSeconds},
        {u"getYear", 0, kConstMethod, Get, u"int", u"", kFieldYear},
        {u"getFullYear", 0, kConstMethod, Get, u"int", u"", kFieldFullYear},
        {u"getTime", 0, kConstMethod, Get, u"long", u"", kFieldTime},
        {u"getTimezoneOffset", 0, kConstMethod, GetTimezoneOffset, u"int", u""},
        {u"setDate", 1, 0, Set, nullptr, u"int date", kSetDate},
        {u"setHours", 1, 0, Set, nullptr, u"int hours", kSetHours},
        {u"setMinutes", 1, 0, Set, nullptr, u"int minutes", kSetMinutes},
        {u"setMonth", 1, 0, Set, nullptr, u"int month", kSetMonth},
        {u"setSeconds", 1, 0, Set, nullptr, u"int seconds", kSetSeconds},
        {u"setYear", 1, 0, Set, nullptr, u"int year", kSetYear},
        {u"setFullYear", 1, 0, Set, nullptr, u"int year", kSetFullYear},
        {u"setTime", 1, 0, SetTime, nullptr, u"long time"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
