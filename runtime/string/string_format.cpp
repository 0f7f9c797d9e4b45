// SString::Format and SString::FormatV: an argument list run through the
// string parser's formatter.
#include <utility>

#include "runtime/parse/format_args.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/string.h"

namespace SSystem {

namespace {

// Formats text by collecting values in an argument list and letting the string parser run the
// format over it. FormatStringValues fills the list from typed values and FormatV from a C
// argument list; both turn away a null format first. FormatWithList then builds the result in a
// string of its own and moves it into the target as the last step.
[[nodiscard]] char16_t* FormatWithList(SString& out, const char16_t* format,
                                       SStringFormatArgList& list) {
    SStringParser parser;
    parser.AttachText(format, -1);
    // Formatted aside: the format or a value may be out's own text.
    SString result;
    parser.FormatText(result, &list);
    // A format that yields no text can leave the result null. It becomes an empty text with a
    // buffer, so that a null return is left to mean failure.
    if (result.IsNull())
        NBX_IGNORE_STATUS(result.Assign(u"", 0),
                          "without memory the result stays null, which the caller sees");
    out = std::move(result);
    return out.GetData();
}

}  // namespace

char16_t* FormatStringValues(SString& out, const char16_t* format, const SStringFormatValue* values,
                             u32 count) {
    if (!format)
        return nullptr;
    SStringFormatArgList list;
    for (u32 i = 0; i < count; ++i) {
        const SStringFormatValue& value = values[i];
        switch (value.kind) {
            case SStringFormatValue::kindInteger:
                list.AddInteger(value.integer);
                break;
            case SStringFormatValue::kindReal:
                list.AddReal(value.real);
                break;
            case SStringFormatValue::kindString:
                list.AddString(value.text);
                break;
        }
    }
    return FormatWithList(out, format, list);
}

char16_t* SString::FormatV(const char16_t* format, va_list args) {
    if (!format)
        return nullptr;
    SStringFormatArgList list;
    list.AddFromVaList(format, args);
    return FormatWithList(*this, format, list);
}

}  // namespace SSystem
