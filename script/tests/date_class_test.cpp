// Date (class group 0x01): millisecond counts, setters with the day-number
// carry, comparisons and text forms.
#include <gtest/gtest.h>

#include <string>

#include "runtime/time/time_date.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// Each count goes both ways: the text form checks how it is split into day and time, and getTime
// checks that the fields add up to the same count again.
TEST(ScriptDate, MillisecondCountsAndTexts) {
    ScriptMachine machine(1);
    struct Case {
        const char* count;
        const char* text;
    };
    // The day is the count divided by 86400000, rounded down, and the rest is the time within that
    // day. For -86400001 the day is -2 and the rest 86399999, which gives 1969/12/30 23:59:59.999.
    // Rounding towards zero would give day -1 and a negative time instead.
    const Case cases[] = {
        {"0", "1970/01/01 00:00:00.000"},
        {"86399999", "1970/01/01 23:59:59.999"},
        {"86400000", "1970/01/02 00:00:00.000"},
        // Before 1970 the rest stays positive.
        {"-1", "1969/12/31 23:59:59.999"},
        {"-86400000", "1969/12/31 00:00:00.000"},
        {"-86400001", "1969/12/30 23:59:59.999"},
        {"951782400000", "2000/02/29 00:00:00.000"},
        {"-62135596800000", "0001/01/01 00:00:00.000"},
    };
    for (const Case& c : cases) {
        // The count is pasted in as script text, so the same string serves as the argument and as
        // the expected result of getTime.
        const std::string make = std::string("new Date(") + c.count + ")";
        EXPECT_EQ(machine.Eval(make + ".toString()"), c.text) << c.count;
        EXPECT_EQ(machine.Eval(make + ".getTime()"), c.count) << c.count;
    }
    // Counts before year 1 stop at its first day instead of wrapping.
    EXPECT_EQ(machine.Eval("new Date(-9223372036854775807 - 1).toString()").substr(0, 10),
              "0001/01/01");
}

// All dates are set up in one script and checked afterwards through their global variables, so a
// setter that raises shows at the exception check before any text is compared.
TEST(ScriptDate, GettersAndSetters) {
    ScriptMachine machine(1);
    const auto run = machine.Run(
        "var d = new Date(0);\n"  // Thursday 1970/01/01
        "var fields = [d.getFullYear(), d.getYear(), d.getMonth(), d.getDate(), d.getDay()];\n"
        "var a = new Date(0); a.setDate(32);\n"
        "var b = new Date(0); b.setDate(0);\n"
        "var c = new Date(0); c.setMonth(2);\n"  // 1-based: February
        "var e = new Date(0); e.setMonth(13);\n"
        "var f = new Date(0); f.setFullYear(2000); f.setMonth(2); f.setDate(30);\n"
        "var g = new Date(0); g.setYear(99); g.setHours(25); g.setMinutes(61); g.setSeconds(70);\n"
        "var h = new Date(0); h.setTime(86400000); h.setHours(-1);\n");
    ASSERT_TRUE(run.parsed);
    ASSERT_EQ(run.exception, "");
    // getMonth counts from 0, so January reads as 0, while setMonth takes 1 for January. getYear
    // is the year less 1900, and getDay gives 4 for Thursday.
    EXPECT_EQ(machine.Global("fields"), "[1970,70,0,1,4]");
    EXPECT_EQ(machine.Global("a"), "1970/02/01 00:00:00.000");
    // Day 0 is the day before the first, so the carry runs back over the month and the year.
    EXPECT_EQ(machine.Global("b"), "1969/12/31 00:00:00.000");
    EXPECT_EQ(machine.Global("c"), "1970/02/01 00:00:00.000");
    // Month 13 of 1970 is January of the next year.
    EXPECT_EQ(machine.Global("e"), "1971/01/01 00:00:00.000");
    // February 2000 has 29 days, so day 30 carries one day into March. The year is set first
    // because the length of February depends on it.
    EXPECT_EQ(machine.Global("f"), "2000/03/01 00:00:00.000");
    // Time fields are stored as given, without carry.
    EXPECT_EQ(machine.Global("g"), "1999/01/01 25:61:70.000");
    // getTime adds up the stored fields as they are: 25 hours, 61 minutes and 70 seconds on top of
    // 1999/01/01 make 915242530000.
    EXPECT_EQ(machine.Eval("g.getTime()"),
              std::to_string(915148800000LL + 25 * 3600000LL + 61 * 60000LL + 70 * 1000LL));
    // The hour is kept in 16 unsigned bits, so -1 reads back as 65535. The day stays the 2nd, as
    // time fields do not carry into it.
    EXPECT_EQ(machine.Global("h"), "1970/01/02 65535:00:00.000");
}

TEST(ScriptDate, ComparisonsAndAssignment) {
    ScriptMachine machine(1);
    struct Case {
        const char* expression;
        const char* result;
    };
    // compareTo answers with the size of the difference, not just its sign: 63072000000 is 730
    // days, which is 1972/01/01, two years on, so the result is 2.
    const Case cases[] = {
        {"new Date(0).compareTo(new Date(0))", "0"},
        {"new Date(63072000000).compareTo(new Date(0))", "2"},  // 1972 against 1970
        {"new Date(0).compareTo(new Date(63072000000))", "-2"},
        {"new Date(1).compareTo(new Date(0)) > 0", "true"},
        {"new Date(0).compareTo(null)", "!Date.compareTo の引数が Date ではありません"},
        {"new Date(0) == new Date(0)", "true"},
        {"new Date(0) < new Date(1)", "true"},
        {"new Date(0) >= new Date(1)", "false"},
        {"new Date(0) != new Date(1)", "true"},
        // A number is no date: every operator answers false.
        {"new Date(0) == 0", "false"},
        {"new Date(0) != 0", "false"},
        {"new Date(0) < 1", "false"},
        {"new Date(0) <= 1", "false"},
        {"new Date(0) > -1", "false"},
        {"new Date(0) >= -1", "false"},
        {"Date.prototype", "!"},
    };
    for (const Case& c : cases) {
        const std::string got = machine.Eval(c.expression);
        // A lone "!" accepts any raised exception, whatever its message. Longer expected texts
        // must match in full.
        if (std::string(c.result) == "!")
            EXPECT_EQ(got.substr(0, 1), "!") << c.expression;
        else
            EXPECT_EQ(got, c.result) << c.expression;
    }
    // Assignment of a date copies it, of an integer takes a count, of
    // anything else raises.
    Pellion::PLContext* ctx = machine.Context();
    // Eval's result is held across all the assignments below and released after the loop, so each
    // row writes over the date the previous row left.
    Pellion::PLObject* date = ctx->Eval(SSystem::SString(u"new Date(0)"), nullptr, nullptr);
    ASSERT_NE(date, nullptr);
    struct Assignment {
        const char16_t* value;
        const char* text;
    };
    // A null text marks the row whose assignment must raise.
    const Assignment assignments[] = {{u"86400000", "1970/01/02 00:00:00.000"},
                                      {u"new Date(-1)", "1969/12/31 23:59:59.999"},
                                      {u"\"text\"", nullptr}};
    for (const Assignment& a : assignments) {
        Pellion::PLObject* value = ctx->Eval(SSystem::SString(a.value), nullptr, nullptr);
        Pellion::PLObject* result = date->Assign(ctx, value);
        SSystem::SString text;
        if (a.text) {
            // A successful Assign returns the date itself. That result is released in every round
            // besides the final release of date, so it counts as a reference of its own.
            EXPECT_EQ(result, date);
            (void)date->ToString(text);
            EXPECT_EQ(script_test::Utf8(text), a.text);
        } else {
            EXPECT_EQ(result, nullptr);
            ASSERT_TRUE(ctx->HasPendingException());
            (void)ctx->GetPendingException()->ToString(text);
            EXPECT_EQ(script_test::Utf8(text), "Date へ代入できません");
            // The exception must be cleared before the context is used for more calls.
            ctx->ClearException();
        }
        ctx->ReleaseObject(result);
        ctx->ReleaseObject(value);
    }
    ctx->ReleaseObject(date);
}

TEST(ScriptDate, ThisCheckAndNow) {
    ScriptMachine machine(1);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLClass* date = ctx->FindClass(u"Date");
    ASSERT_NE(date, nullptr);
    // A member called on something that is not a date.
    Pellion::PLObject* text = ctx->NewString(u"x");
    Pellion::PLObject* result =
        ctx->CallClassMethod(text, date, u"getDate", nullptr, 0, false, nullptr);
    EXPECT_EQ(result, nullptr);
    ASSERT_TRUE(ctx->HasPendingException());
    SSystem::SString message;
    (void)ctx->GetPendingException()->ToString(message);
    EXPECT_EQ(script_test::Utf8(message), "this が Date ではありません");
    ctx->ClearException();
    ctx->ReleaseObject(text);

    // The script's clock reading is bracketed by two native ones, so the test needs no tolerance.
    // It relies on the local clock not stepping back in between.
    SSystem::SDateTime before{};
    before.SetToLocalTime();
    const long long now = std::stoll(machine.Eval("new Date().getTime()"));
    SSystem::SDateTime after{};
    after.SetToLocalTime();
    const auto count = [](const SSystem::SDateTime& t) {
        // Both day numbers are made signed before the subtraction, so that a day before 1970 would
        // give a negative difference.
        const long long days =
            static_cast<long long>(SSystem::SDateTime::GetDayNumber(t.year, t.month, t.day)) -
            static_cast<long long>(SSystem::SDateTime::GetDayNumber(1970, 1, 1));
        return days * 86400000 + t.hour * 3600000LL + t.minute * 60000LL + t.second * 1000LL +
               t.milliseconds;
    };
    EXPECT_GE(now, count(before));
    EXPECT_LE(now, count(after));
}

}  // namespace
