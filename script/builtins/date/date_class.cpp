#include "script/builtins/date/date_class.h"

#include "runtime/parse/parser_error.h"
#include "runtime/time/time_date.h"
#include "script/builtins/date/date.h"
#include "script/interp/context.h"

PL_IMPLEMENT_CLASS(PLDateClass, PLClass);

namespace Pellion {

namespace {

constexpr u32 kConstMember = 0x20;

PLDate* ThisDate(PLContext* ctx, PLObject* self) {
    PLDate* date = PLDate::From(self);
    if (!date)
        ctx->RaiseError(u"this が Date ではありません");
    return date;
}

PLObject* InitNow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLDate* date = ThisDate(ctx, self))
        date->GetRecord().SetToLocalTime();
    return nullptr;
}

PLObject* SetTime(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    if (PLDate* date = ThisDate(ctx, self))
        date->SetMilliseconds(PLContext::SArgList(args, count).GetInteger());
    return nullptr;
}

PLObject* CompareTo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLDate* date = ThisDate(ctx, self);
    if (!date)
        return nullptr;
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
            value = r.month - 1;
            break;
        case kFieldSeconds:
            value = r.second;
            break;
        case kFieldYear:
            value = r.year - 1900;
            break;
        case kFieldFullYear:
            value = r.year;
            break;
        default:
            value = date->GetMilliseconds();
            break;
    }
    return ctx->NewInteger(value, 7);
}

PLObject* GetTimezoneOffset(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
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

PLObject* Set(PLContext* ctx, std::uintptr_t setter, PLObject* self, PLObject** args, u32 count) {
    PLDate* date = ThisDate(ctx, self);
    if (!date)
        return nullptr;
    // A missing or non-integer argument counts as 0.
    const i64 value = PLContext::SArgList(args, count).GetInteger();
    SSystem::SDateTime& r = date->GetRecord();
    // Time fields take the low 16 bits, without carry.
    const u16 low = static_cast<u16>(static_cast<u64>(value) & 0xFFFF);
    switch (setter) {
        case kSetDate:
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
            date->SetCalendarDate(r.year, value, r.day);
            break;
        case kSetSeconds:
            r.second = low;
            break;
        case kSetYear:
            date->SetCalendarDate(value + 1900, r.month, r.day);
            break;
        default:
            date->SetCalendarDate(value, r.month, r.day);
            break;
    }
    return nullptr;
}

}  // namespace

void PLDateClass::DeclareMembers(PLContext* ctx) {
    SSystem::SDateTime now{};
    now.SetToLocalTime();
    SetInstanceTemplate(ctx, new PLDate(this, now));

    SSystem::SParserErrorTracer tracer;
    struct Member {
        const char16_t* name;
        const char16_t* returns;
        const char16_t* prototype;
        PLNativeFunction native;
        std::uintptr_t data;
        u32 flags;
    };
    const Member members[] = {
        {u"<init>", nullptr, u"", InitNow, 0, 0},
        {u"<init>", nullptr, u"long dateVal", SetTime, 0, 0},
        {u"compareTo", u"int", u"Date date", CompareTo, 0, kConstMember},
        {u"getDate", u"int", u"", Get, kFieldDate, kConstMember},
        {u"getDay", u"int", u"", Get, kFieldDay, kConstMember},
        {u"getHours", u"int", u"", Get, kFieldHours, kConstMember},
        {u"getMinutes", u"int", u"", Get, kFieldMinutes, kConstMember},
        {u"getMonth", u"int", u"", Get, kFieldMonth, kConstMember},
        {u"getSeconds", u"int", u"", Get, kFieldSeconds, kConstMember},
        {u"getYear", u"int", u"", Get, kFieldYear, kConstMember},
        {u"getFullYear", u"int", u"", Get, kFieldFullYear, kConstMember},
        {u"getTime", u"long", u"", Get, kFieldTime, kConstMember},
        {u"getTimezoneOffset", u"int", u"", GetTimezoneOffset, 0, kConstMember},
        {u"setDate", nullptr, u"int date", Set, kSetDate, 0},
        {u"setHours", nullptr, u"int hours", Set, kSetHours, 0},
        {u"setMinutes", nullptr, u"int minutes", Set, kSetMinutes, 0},
        {u"setMonth", nullptr, u"int month", Set, kSetMonth, 0},
        {u"setSeconds", nullptr, u"int seconds", Set, kSetSeconds, 0},
        {u"setYear", nullptr, u"int year", Set, kSetYear, 0},
        {u"setFullYear", nullptr, u"int year", Set, kSetFullYear, 0},
        {u"setTime", nullptr, u"long time", SetTime, 0, 0},
    };
    for (const Member& m : members) {
        if (PLFunctionPrototype* prototype =
                DeclareMethod(ctx, &tracer, m.name, m.returns, m.prototype, m.native, m.flags))
            prototype->SetNative(m.native, m.data);
    }
}

}  // namespace Pellion
