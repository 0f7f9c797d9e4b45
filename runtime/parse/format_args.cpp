// SStringFormatArgList: the formatter's argument list.
#include "runtime/parse/format_args.h"

#include <cmath>
#include <cstring>
#include <new>

namespace SSystem {

const NBXClassInfo SStringFormatSupplier::classInfo = {"SSystem::SStringFormatSupplier", nullptr,
                                                       nullptr};
const NBXClassInfo SStringFormatArgList::classInfo = {"SStringFormatArgList",
                                                      &SStringFormatSupplier::classInfo, nullptr};

namespace {

// What the processor's conversion gives for a value outside the 64-bit
// range (and for not-a-number): the "integer indefinite" value.
constexpr i64 kIndefinite = INT64_MIN;
// A double holds 2 to the 63rd exactly, whereas INT64_MAX has no exact double and would round up
// to this value.
constexpr double kTwoTo63 = 9223372036854775808.0;

// The upper bound is exclusive: minus 2 to the 63rd fits, plus 2 to the 63rd does not.
// Not-a-number fails both comparisons and so never reaches a cast.
bool FitsInteger(double value) {
    return value >= -kTwoTo63 && value < kTwoTo63;
}

// In the default mode 2.5 gives 2 and 3.5 gives 4. The range is tested after rounding, since
// casting a double that does not fit is undefined.
i64 RoundToInteger(double value) {
    // Rounded in the current mode (to nearest even by default), as the
    // processor's store does.
    const double rounded = std::nearbyint(value);
    return FitsInteger(rounded) ? static_cast<i64>(rounded) : kIndefinite;
}

i64 TruncateToInteger(double value) {
    const double truncated = std::trunc(value);
    return FitsInteger(truncated) ? static_cast<i64>(truncated) : kIndefinite;
}

}  // namespace

SStringFormatArgList::~SStringFormatArgList() = default;

// Null when either the allocation or the append fails. The callers then drop the value without a
// placeholder, so later arguments move one place forward.
SStringFormatArg* SStringFormatArgList::NewArg(int type) {
    auto* arg = new (std::nothrow) SStringFormatArg;
    if (!arg)
        return nullptr;
    arg->type = type;
    // The list owns the argument from here on; it deletes one it cannot
    // store, and so it is only written after a successful Add.
    return args_.Add(arg) < 0 ? nullptr : arg;
}

void SStringFormatArgList::AddInteger(i64 value) {
    if (SStringFormatArg* arg = NewArg(SStringFormatArg::typeInteger))
        arg->integer = value;
}

void SStringFormatArgList::AddReal(double value) {
    if (SStringFormatArg* arg = NewArg(SStringFormatArg::typeReal))
        arg->real = value;
}

void SStringFormatArgList::AddString(const char16_t* text) {
    if (SStringFormatArg* arg = NewArg(SStringFormatArg::typeString))
        NBX_IGNORE_STATUS(arg->text.Assign(text ? text : u""),
                          "no result to report in: without memory the argument is empty");
}

// Reads the format only to learn the type and size of each variadic argument. Each step must take
// just what the caller passed, or the later ones are read wrongly. For example, "%-5ld|%.2f" takes
// a long long and then a double, and stores an integer and a real.
void SStringFormatArgList::AddFromVaList(const char16_t* format, va_list args) {
    if (!format)
        return;
    const char16_t* p = format;
    while (*p) {
        if (*p++ != u'%')
            continue;
        // From here c is the character under test and p points just past it. At the terminator p
        // stays put, so a lone percent sign at the end falls through to the default case and ends
        // the loop.
        char16_t c = *p;
        if (c)
            ++p;
        if (c == u'%')
            continue;
        // Flags, width and precision are skipped, not stored, because they do not change what is
        // taken from the list.
        while (c == u' ' || c == u'#' || c == u'+' || c == u'-' || c == u'0')
            c = *p ? *p++ : 0;
        while (c >= u'0' && c <= u'9')
            c = *p ? *p++ : 0;
        if (c == u'.') {
            c = *p ? *p++ : 0;
            while (c >= u'0' && c <= u'9')
                c = *p ? *p++ : 0;
        }
        bool wide = false;
        while (c == u'l' || c == u'L' || c == u'h') {
            // One l is enough to read 64 bits. An h changes nothing, since a short is passed as an
            // int in a variadic call.
            if (c != u'h')
                wide = true;
            c = *p ? *p++ : 0;
        }
        switch (c) {
            case u'd':
            case u'i':
            case u'o':
            case u'x':
            case u'X':
                // The unsigned conversions take the signed path too: with a 32-bit int, 0xFFFFFFFF
                // passed for a plain x is stored as -1.
                AddInteger(wide ? static_cast<i64>(va_arg(args, long long))
                                : static_cast<i64>(va_arg(args, int)));
                break;
            case u'e':
            case u'f':
            case u'g':
            case u'E':
            case u'G':
                AddReal(va_arg(args, double));
                break;
            case u'c':
            case u'C':
                // A character arrives promoted to int; it is cut to 16 bits and kept as an
                // integer, so the letter A is stored as 65.
                AddInteger(static_cast<i64>(static_cast<u16>(va_arg(args, int))));
                break;
            case u's':
            case u'S':
                AddString(va_arg(args, const char16_t*));
                break;
            default:
                break;  // takes nothing ('*' included)
        }
    }
}

const SStringFormatArg* SStringFormatArgList::Next() {
    const SStringFormatArg* arg = args_.GetAt(next_);
    // The cursor advances even when nothing was found, and stops at the maximum so that it cannot
    // wrap round to the first argument.
    if (next_ != UINT32_MAX)
        ++next_;
    return arg;
}

// Converts by the type that was stored, not by what the format asks for. Each getter uses up one
// argument, even when it cannot convert it.
i64 SStringFormatArgList::GetInteger() {
    const SStringFormatArg* arg = Next();
    if (!arg)
        return 0;
    switch (arg->type) {
        case SStringFormatArg::typeInteger:
            return arg->integer;
        case SStringFormatArg::typeReal:
            return RoundToInteger(arg->real);
        case SStringFormatArg::typeString:
            return arg->text.ParseInteger(10, true, nullptr);
        default:
            return 0;
    }
}

double SStringFormatArgList::GetReal() {
    const SStringFormatArg* arg = Next();
    if (!arg)
        return 0;
    switch (arg->type) {
        case SStringFormatArg::typeInteger:
            // Above 2 to the 53rd a double cannot hold every integer: 9007199254740993 reads as
            // 9007199254740992.
            return static_cast<double>(arg->integer);
        case SStringFormatArg::typeReal:
            return arg->real;
        case SStringFormatArg::typeString:
            return arg->text.ParseReal();
        default:
            return 0;
    }
}

char16_t SStringFormatArgList::GetChar() {
    const SStringFormatArg* arg = Next();
    if (!arg)
        return 0;
    switch (arg->type) {
        case SStringFormatArg::typeInteger:
            // Keeps the low 16 bits, so 65601 (0x10041) gives 0x41, the letter A.
            return static_cast<char16_t>(arg->integer & 0xFFFF);
        case SStringFormatArg::typeReal:
            // Truncated, unlike in GetInteger: 65.9 gives 65 here but 66 there. A value out of
            // range becomes INT64_MIN, whose low 16 bits are zero.
            return static_cast<char16_t>(TruncateToInteger(arg->real) & 0xFFFF);
        case SStringFormatArg::typeString:
            return arg->text.GetAt(0);
        default:
            return 0;
    }
}

// Null means there was no argument or its type is unknown. Otherwise the text belongs to the
// caller's buffer, whose earlier content is replaced, so the pointer must not be used once that
// buffer changes or goes away.
const char16_t* SStringFormatArgList::GetString(SString& buffer) {
    const SStringFormatArg* arg = Next();
    if (!arg)
        return nullptr;
    bool stored;
    switch (arg->type) {
        case SStringFormatArg::typeInteger:
            stored = buffer.SetInteger(arg->integer, 0, 10);
            break;
        case SStringFormatArg::typeReal:
            stored = buffer.SetReal(arg->real, 0);
            break;
        case SStringFormatArg::typeString:
            // A null result from Assign counts as a failure only when the source string was not
            // itself null.
            stored = buffer.Assign(arg->text) != nullptr || arg->text.IsNull();
            break;
        default:
            return nullptr;
    }
    // Without memory the argument reads as empty, never as the buffer's
    // earlier text.
    if (!stored)
        NBX_IGNORE_STATUS(buffer.Assign(nullptr), "freeing the text never fails");
    return buffer.GetText();
}

const NBXClassInfo* SStringFormatArgList::GetClassInfo() const {
    return &classInfo;
}

const char* SStringFormatArgList::GetClassName() const {
    return classInfo.className;
}

bool SStringFormatArgList::IsKindOf(const NBXClassInfo* record) const {
    return nbxRecordIsKindOf(&classInfo, record);
}

void* SStringFormatArgList::DynamicCast(const NBXClassInfo* record) {
    if (record == &classInfo)
        return this;
    // The base class is matched by the text of its name, so a different record with the same name
    // is accepted too; the class itself is matched by address only. The cast matters because the
    // result travels as a void pointer and must already point to the base part.
    if (record && record->className &&
        std::strcmp(record->className, SStringFormatSupplier::classInfo.className) == 0)
        return static_cast<SStringFormatSupplier*>(this);
    return nullptr;
}

}  // namespace SSystem
