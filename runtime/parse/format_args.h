// Arguments of the printf-style formatter (SStringParser::FormatText): the
// supplier interface it pulls them from, and SStringFormatArgList, the
// supplier over a list of typed values that SString::Format fills.
#pragma once

#include <cstdarg>

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/string/string.h"

namespace SSystem {

// Each operation consumes the next argument. Script machines implement it
// over their own argument lists.
class SStringFormatSupplier {
public:
    virtual i64 GetInteger() = 0;
    virtual double GetReal() = 0;
    virtual char16_t GetChar() = 0;
    // A text valid while buffer lives (the supplier may fill buffer and
    // return its text), or null.
    virtual const char16_t* GetString(SString& buffer) = 0;

    static const NBXClassInfo classInfo;

protected:
    SStringFormatSupplier() = default;
    SStringFormatSupplier(const SStringFormatSupplier&) = default;
    SStringFormatSupplier& operator=(const SStringFormatSupplier&) = default;
    ~SStringFormatSupplier() = default;
};

// One argument of a list.
struct SStringFormatArg {
    enum : int { typeInteger = 0, typeReal = 1, typeString = 2 };
    int type = typeInteger;
    i64 integer = 0;
    double real = 0;
    SString text;
};

// A list of typed values, read once from the start. Asking for more values
// than it holds is safe: the missing ones read as 0, 0.0, U+0000 or null,
// and the next index still advances.
class SStringFormatArgList : public SStringFormatSupplier {
public:
    SStringFormatArgList() = default;
    virtual ~SStringFormatArgList();
    SStringFormatArgList(const SStringFormatArgList&) = delete;
    SStringFormatArgList& operator=(const SStringFormatArgList&) = delete;

    void AddInteger(i64 value);
    void AddReal(double value);
    void AddString(const char16_t* text);  // null adds an empty text
    // One argument for every conversion of the format, taken from args by
    // the conversion's type: d i o x X an int (a 64-bit integer after l or
    // L), e f g E G a double, c C an int whose low 16 bits are the
    // character, s S a wide text. Widths given as '*' are not supported.
    // The values must match the format: use SString::Format when the
    // format may come from outside.
    void AddFromVaList(const char16_t* format, va_list args);

    // Integer unchanged; real rounded in the current rounding mode; text
    // parsed as signed decimal.
    i64 GetInteger() override;
    // Integer converted; real unchanged; text parsed as a real.
    double GetReal() override;
    // Low 16 bits of the integer or of the real truncated toward zero; the
    // text's first unit.
    char16_t GetChar() override;
    // Integer in decimal, real without a fixed digit count, or the text,
    // put into buffer; returns buffer's text (null for a missing argument).
    const char16_t* GetString(SString& buffer) override;

    virtual const NBXClassInfo* GetClassInfo() const;
    virtual const char* GetClassName() const;
    virtual bool IsKindOf(const NBXClassInfo* record) const;
    // This list for its own record and for a record named
    // "SSystem::SStringFormatSupplier", else null.
    virtual void* DynamicCast(const NBXClassInfo* record);

    u32 GetCount() const { return args_.GetLength(); }
    const SStringFormatArg* GetArg(u32 index) const { return args_.GetAt(index); }
    u32 GetNextIndex() const { return next_; }

    static const NBXClassInfo classInfo;

private:
    // The argument at the next index (null when missing); the index
    // advances either way.
    const SStringFormatArg* Next();
    [[nodiscard]] SStringFormatArg* NewArg(int type);

    SObjectArray<SStringFormatArg> args_;
    u32 next_ = 0;
};

}  // namespace SSystem
