// The members of String: measuring, searching, cutting, case mapping,
// formatting, substitution by a table, path parts, encoding names and
// backslash escapes. Text results are new strings; only the constructors
// and setString change `this`.
#include <vector>

#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/array.h"
#include "script/builtins/string.h"
#include "script/class/dynamic_object.h"
#include "script/core/context.h"

namespace Pellion {

namespace {

// Both messages go to RaiseError together with the class name below. This one is for the char[]
// constructor and for charAt and charCodeAt; the next one is for substring alone.
constexpr const char16_t* kIndexOutOfRange = u"指標が範囲を超えています";
constexpr const char16_t* kIndexOutside = u"指標が範囲外です";
constexpr const char16_t* kIndexException = u"IndexOutOfBoundsException";

// Names of the encodings 0 to 4.
constexpr const char16_t* kEncodingNames[] = {u"shift_jis", u"utf-8", u"iso-2022-jp", u"euc-jp",
                                              u"utf-16"};

// Null stands for an index past the count as well as for a null slot, so callers need one test for
// both. They use the result for the length of the call and never release it.
PLObject* MemberArgument(PLObject** args, u32 count, u32 index) {
    return index < count && args[index] ? args[index]->Dereference() : nullptr;
}

// An integer argument; the default when absent or not readable.
i64 StringMemberInteger(PLObject** args, u32 count, u32 index, i64 defaultValue) {
    PLObject* argument = MemberArgument(args, count, index);
    i64 value = 0;
    // A value that GetInteger refuses counts as absent and raises nothing: with a default of 0, an
    // unreadable start for indexOf searches from 0.
    return argument && argument->GetInteger(value) ? value : defaultValue;
}

// A text argument; empty when absent or without text.
SSystem::SString TextArgument(PLObject** args, u32 count, u32 index) {
    PLObject* argument = MemberArgument(args, count, index);
    SSystem::SString text;
    // Callers cannot tell a missing argument from an empty text. What that means is up to them:
    // replace finds nothing to replace, indexOf reports its start index.
    if (!argument || !argument->ToString(text))
        text = u"";
    return text;
}

// An exception that is already pending is kept, so the script sees the first error and not a
// follow-up one.
void RaiseThisError(PLContext* ctx, const char16_t* member) {
    if (ctx->HasPendingException())
        return;
    SSystem::SString message;
    if (member) {
        message = u"String.";
        message += member;
        message += u" 関数の this が String ではありません";
    } else {
        message = u"String 構築関数の this が String ではありません";
    }
    ctx->RaiseError(message);
}

// `this` as a string; raises (member null: a constructor) when it is none.
PLString* ThisMemberString(PLContext* ctx, PLObject* self, const char16_t* member) {
    // The static_cast is valid only because DynamicCast has checked the class first. After a null
    // result an exception is pending, so callers just return nullptr.
    auto* text = self ? static_cast<PLString*>(self->DynamicCast(&PLString::classInfo)) : nullptr;
    if (!text)
        RaiseThisError(ctx, member);
    return text;
}

// The text of `this` by its ToString (any value that has a text).
bool ThisText(PLContext* ctx, PLObject* self, const char16_t* member, SSystem::SString& out) {
    // Looser than ThisMemberString: no String class is needed, only a text. The text lands in
    // `out`, a string of the caller's own, which it may change without touching `this`.
    if (self && self->ToString(out))
        return true;
    RaiseThisError(ctx, member);
    return false;
}

// Cuts the half-open range from start up to but not including end: 1 and 3 on "abcde" give "bc".
// Nothing is checked here; callers must ensure start <= end <= length, since end - start is
// unsigned and would wrap.
SSystem::SString Part(const SSystem::SString& text, u32 start, u32 end) {
    return SSystem::SString(text.GetText() + start, static_cast<int>(end - start));
}

// ---- constructors ----

PLObject* InitFromString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    if (PLString* text = ThisMemberString(ctx, self, nullptr)) {
        SSystem::SString value;
        text->SetText(PLContext::SArgList(args, count).GetString(value, 0, u""));
    }
    return nullptr;
}

// Builds the text from a window of array elements, one UTF-16 unit each. Without an array the call
// returns quietly and `this` keeps its text; only a bad window raises.
PLObject* InitFromChars(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisMemberString(ctx, self, nullptr);
    PLObject* array = MemberArgument(args, count, 0);
    if (!text || !array)
        return nullptr;
    const i64 elements = array->GetElementCount();
    const i64 offset = StringMemberInteger(args, count, 1, 0);
    i64 length = StringMemberInteger(args, count, 2, -1);
    // -1, also the default when the argument is absent, means the rest of the array: 5 elements
    // with offset 2 give 3. An offset of 7 would give -2 and is rejected just below.
    if (length == -1)
        length = elements - offset;
    // An offset equal to the element count is allowed and yields an empty text when the length is
    // 0 or left out.
    if (offset < 0 || offset > elements || length < 0 || offset + length > elements) {
        ctx->RaiseError(kIndexOutOfRange, kIndexException);
        return nullptr;
    }
    std::vector<char16_t> units;
    units.reserve(static_cast<size_t>(length));
    for (i64 i = 0; i < length; ++i) {
        // GetElementAt hands over a reference that is given back at the end of each round. It is
        // `element` that gets released, not the dereferenced `target`, which is used only in
        // between.
        PLObject* element = array->GetElementAt(ctx, static_cast<u32>(offset + i));
        PLObject* target = element ? element->Dereference() : nullptr;
        i64 code = 0;
        // An element that is missing or not readable as an integer becomes unit 0 rather than
        // being skipped, so the text keeps the length asked for.
        if (!target || !target->GetInteger(code))
            code = 0;
        // The cast keeps the low 16 bits: 0x10041 is stored as 0x0041, "A".
        units.push_back(static_cast<char16_t>(code));
        ctx->ReleaseObject(element);
    }
    // The text is set once, after the last element is read, so `this` keeps its old text while the
    // loop runs.
    text->SetText(SSystem::SString(units.data(), static_cast<int>(units.size())));
    return nullptr;
}

PLObject* SetString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    if (PLString* text = ThisMemberString(ctx, self, u"setString")) {
        SSystem::SString value;
        text->SetText(PLContext::SArgList(args, count).GetString(value, 0, u""));
    }
    return nullptr;
}

// ---- measuring and searching ----

PLObject* StringLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // Counts UTF-16 units, so a character stored as a surrogate pair counts as 2. The indexes
    // taken by charAt, indexOf and substring use the same units.
    PLString* text = ThisMemberString(ctx, self, u"length");
    return text ? ctx->NewInteger(text->GetText().GetLength(), 7) : nullptr;
}

PLObject* StringIndexOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"indexOf");
    if (!text)
        return nullptr;
    const SSystem::SString wanted = TextArgument(args, count, 0);
    const i64 first = StringMemberInteger(args, count, 1, 0);
    const i64 length = text->GetText().GetLength();
    // A start outside the text is no error but simply finds nothing. This test comes before the
    // one for an empty search text, so searching "" in an empty string gives -1.
    if (first < 0 || first >= length)
        return ctx->NewInteger(-1, 7);
    // An empty search text matches right where the search starts: "abc".indexOf("", 1) is 1.
    if (wanted.GetLength() == 0)
        return ctx->NewInteger(first, 7);
    // Find starts at `first` but reports the position counted from the beginning of the text, as
    // Replace relies on too.
    return ctx->NewInteger(text->GetText().Find(wanted.GetText(), static_cast<int>(first)), 7);
}

// The unit at the index argument, or -1 after raising.
i64 UnitAt(PLContext* ctx, PLString* text, PLObject** args, u32 count) {
    // Without a readable index the first unit is meant. On an empty string even that raises, since
    // 0 is not below the length.
    const i64 index = StringMemberInteger(args, count, 0, 0);
    if (index < 0 || index >= text->GetText().GetLength()) {
        ctx->RaiseError(kIndexOutOfRange, kIndexException);
        return -1;
    }
    // Units run from 0 to 65535, so the -1 of the error path can never be mistaken for one;
    // callers test for less than 0.
    return text->GetText().GetText()[index];
}

PLObject* CharAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"charAt");
    const i64 unit = text ? UnitAt(ctx, text, args, count) : -1;
    if (unit < 0)
        return nullptr;
    // A single unit is returned even if it is half of a surrogate pair.
    const char16_t one[2] = {static_cast<char16_t>(unit), 0};
    return ctx->NewString(SSystem::SString(one, 1));
}

PLObject* CharCodeAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"charCodeAt");
    const i64 unit = text ? UnitAt(ctx, text, args, count) : -1;
    return unit < 0 ? nullptr : ctx->NewInteger(unit, 7);
}

// Length difference first, then the first differing units.
i64 CompareTexts(const SSystem::SString& a, const SSystem::SString& b, bool foldCase) {
    // This is not dictionary order: "z" against "aa" gives 1 - 2 = -1, so the shorter text sorts
    // first whatever its letters are. Both lengths are widened before subtracting so that the
    // result can be negative.
    if (a.GetLength() != b.GetLength())
        return static_cast<i64>(a.GetLength()) - static_cast<i64>(b.GetLength());
    // Only the ASCII letters a to z are folded, by 32: "a" (97) becomes "A" (65). Accented or
    // full-width letters still differ by case, even in compareToIgnoreCase.
    auto fold = [foldCase](char16_t c) {
        return foldCase && c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    };
    // The lengths are equal from here on, so one index is valid in both texts.
    for (u32 i = 0; i < a.GetLength(); ++i) {
        const char16_t x = fold(a.GetText()[i]);
        const char16_t y = fold(b.GetText()[i]);
        if (x != y)
            return static_cast<i64>(x) - static_cast<i64>(y);
    }
    return 0;
}

// A missing argument compares as empty text, so the result is then the length of `this`: 3 for
// "abc".
PLObject* CompareTo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"compareTo");
    return text ? ctx->NewInteger(
                      CompareTexts(text->GetText(), TextArgument(args, count, 0), false), 7)
                : nullptr;
}

PLObject* CompareToIgnoreCase(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"compareToIgnoreCase");
    return text ? ctx->NewInteger(CompareTexts(text->GetText(), TextArgument(args, count, 0), true),
                                  7)
                : nullptr;
}

// ---- cutting and replacing ----

PLObject* Replace(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"replace");
    if (!text)
        return nullptr;
    const SSystem::SString& source = text->GetText();
    const SSystem::SString oldText = TextArgument(args, count, 0);
    const SSystem::SString newText = TextArgument(args, count, 1);
    // An empty oldStr would match everywhere without moving on.
    int at = oldText.GetLength() ? source.Find(oldText.GetText(), 0) : -1;
    // Without a match the caller gets `this` itself and not a copy. The added reference is the one
    // the caller will own, as it would with a new string.
    if (at < 0) {
        self->AddRef();
        return self;
    }
    SSystem::SString result;
    u32 copied = 0;
    // With "aXbXc", "X" and "--": the match at 1 appends "a" and "--" and sets copied to 2, the
    // match at 3 appends "b" and "--" and sets it to 4, and the tail "c" makes "a--b--c". The
    // search goes on in the source after the match, so inserted text is never searched and
    // replacing "a" by "aa" ends.
    while (at >= 0) {
        // Without memory the call gives no value rather than a cut text.
        if (!result.Append(Part(source, copied, static_cast<u32>(at))) || !result.Append(newText))
            return nullptr;
        copied = static_cast<u32>(at) + oldText.GetLength();
        // A match at the very end leaves copied equal to the length; the loop then stops without
        // searching from there, and the tail is empty.
        at = copied < source.GetLength() ? source.Find(oldText.GetText(), static_cast<int>(copied))
                                         : -1;
    }
    if (!result.Append(Part(source, copied, source.GetLength())))
        return nullptr;
    return ctx->NewString(result);
}

PLObject* Substring(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"substring");
    if (!text)
        return nullptr;
    const i64 length = text->GetText().GetLength();
    i64 begin = StringMemberInteger(args, count, 0, 0);
    // A missing end becomes -1, and a negative end is turned into the length below. That is how
    // the one-argument form reads to the end of the text.
    i64 end = StringMemberInteger(args, count, 1, -1);
    if (begin < 0)
        begin = 0;
    // This comes before the order check, so a begin past the text never raises: on "abc", (9, 2)
    // gives "" while (2, 1) raises.
    if (begin >= length)
        return ctx->NewString(u"");
    // The end is clamped before it is compared with begin, so an end of -1 or one beyond the text
    // is not taken for a reversed range. On "abcde", (3, 99) gives "de".
    if (end < 0 || end > length)
        end = length;
    if (end < begin) {
        ctx->RaiseError(kIndexOutside, kIndexException);
        return nullptr;
    }
    return ctx->NewString(Part(text->GetText(), static_cast<u32>(begin), static_cast<u32>(end)));
}

PLObject* ToCharArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLString* text = ThisMemberString(ctx, self, u"toCharArray");
    if (!text)
        return nullptr;
    PLArray* array = ctx->NewArray(2147483647u, ctx->GetCachedClass(kCacheChar));
    if (!array)
        return nullptr;
    for (u32 i = 0; i < text->GetText().GetLength(); ++i) {
        // Remembers whether an exception was pending before the append. Only one raised by the
        // append itself is cleared, after which the loop goes on with the next unit; an earlier
        // one must survive for the caller.
        const bool hadError = ctx->HasPendingException();
        if (!array->AppendElement(ctx, ctx->NewInteger(text->GetText().GetText()[i], 4)) &&
            !hadError)
            ctx->ClearException();
    }
    return array;
}

PLObject* ToUpperCase(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SString text;
    if (!ThisText(ctx, self, u"toUpperCase", text))
        return nullptr;
    // Works on the copy that ThisText filled, so `this` keeps its case. toLowerCase does the same.
    text.MakeUpper();
    return ctx->NewString(text);
}

PLObject* ToLowerCase(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SString text;
    if (!ThisText(ctx, self, u"toLowerCase", text))
        return nullptr;
    text.MakeLower();
    return ctx->NewString(text);
}

PLObject* Trim(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SSystem::SString text;
    if (!ThisText(ctx, self, u"trim", text))
        return nullptr;
    u32 end = text.GetLength();
    // Units up to 0x20 count as blank, which covers space, tab and line ends but not the
    // ideographic space U+3000. For "  ab " end stops at 4 and start at 2, which leaves "ab".
    while (end > 0 && text.GetText()[end - 1] <= 0x20)
        --end;
    u32 start = 0;
    // Bounded by `end`, not by the length: in an all-blank text end is already 0, so start stays 0
    // and the range is empty.
    while (start < end && text.GetText()[start] <= 0x20)
        ++start;
    return ctx->NewString(Part(text, start, end));
}

PLObject* Format(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    if (count == 0) {
        ctx->RaiseError(u"String.format 関数の引数が少なすぎます");
        return nullptr;
    }
    SSystem::SStringParser parser(TextArgument(args, count, 0));
    // The values start at argument 1, behind the format itself, so the first placeholder takes the
    // second argument of the call.
    PLContext::SArgList values(args, count, 1);
    SSystem::SString out;
    NBX_IGNORE_STATUS(parser.FormatText(out, &values),
                      "a format error ends the text; what came before it is kept");
    return ctx->NewString(out);
}

// Collects the map's text pairs, sorts them and substitutes them in a single ReplaceByTable call.
// An argument that is missing or not a dynamic object leaves the table empty and raises nothing.
PLObject* MappingFilter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"mappingFilter");
    if (!text)
        return nullptr;
    PLObject* argument = MemberArgument(args, count, 0);
    auto* map =
        argument ? static_cast<PLDynamicObject*>(argument->DynamicCast(&PLDynamicObject::classInfo))
                 : nullptr;
    std::vector<SSystem::SString> keys, values;
    for (u32 i = 0; map && i < map->GetElementCount(); ++i) {
        SSystem::SString key;
        if (!map->GetElementName(i, key))
            continue;
        PLObject* value = map->GetElementAt(ctx, i);
        PLObject* target = value ? value->Dereference() : nullptr;
        // Only values that are Strings take part. Others are left out without being converted, so
        // their keys are not replaced.
        auto* string =
            target ? static_cast<PLString*>(target->DynamicCast(&PLString::classInfo)) : nullptr;
        // An empty key would match without consuming anything.
        if (string && key.GetLength()) {
            // Key and value are copied because the element's reference is given back at the end of
            // the round, while the table is used after the loop.
            keys.push_back(key);
            values.push_back(string->GetText());
        }
        ctx->ReleaseObject(value);
    }
    // The table holds bare pointers into keys and values. It is filled only after both vectors are
    // complete, since a growing vector may move its strings; neither may change until
    // ReplaceByTable is done.
    std::vector<SSystem::SString::ReplacePair> table;
    for (size_t i = 0; i < keys.size(); ++i)
        table.push_back({keys[i].GetText(), values[i].GetText() ? values[i].GetText() : u""});
    // The pairs arrive in the map's own element order, so they must be sorted before
    // ReplaceByTable gets them.
    SSystem::SString::SortReplaceTable(table.data(), static_cast<int>(table.size()));
    return ctx->NewString(
        text->GetText().ReplaceByTable(table.data(), static_cast<int>(table.size())));
}

// ---- paths ----

char16_t Separator(PLObject** args, u32 count, u32 index) {
    // A separator that is absent or not readable as an integer falls back to the backslash, which
    // agrees with the default written in the prototypes of DeclareMembers.
    return static_cast<char16_t>(StringMemberInteger(args, count, index, u'\\'));
}

PLObject* FileNamePart(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"getFileNamePart");
    if (!text)
        return nullptr;
    const SSystem::SString& path = text->GetText();
    // The name runs from the index found to the end of the path. Part checks nothing, so that
    // index has to lie between 0 and the length.
    return ctx->NewString(Part(path,
                               static_cast<u32>(path.FindFileNameIndex(Separator(args, count, 0))),
                               path.GetLength()));
}

PLObject* FileExtensionPart(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"getFileExtensionPart");
    if (!text)
        return nullptr;
    const SSystem::SString& path = text->GetText();
    // Cuts like getFileNamePart; whether the dot belongs to the result depends on the index that
    // FindFileExtensionIndex returns.
    return ctx->NewString(
        Part(path, static_cast<u32>(path.FindFileExtensionIndex(Separator(args, count, 0))),
             path.GetLength()));
}

PLObject* FileDirectoryPart(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"getFileDirectoryPart");
    return text ? ctx->NewString(text->GetText().GetFileDirectory(Separator(args, count, 0)))
                : nullptr;
}

PLObject* FileTitlePart(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"getFileTitlePart");
    return text ? ctx->NewString(text->GetText().GetFileTitle(Separator(args, count, 0))) : nullptr;
}

PLObject* FileDrivePart(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"getFileDrivePart");
    return text ? ctx->NewString(text->GetText().GetPathDrive(Separator(args, count, 0))) : nullptr;
}

PLObject* OffsetFilePath(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    PLString* text = ThisMemberString(ctx, self, u"offsetFilePath");
    if (!text)
        return nullptr;
    // Held in a local because CombinePath gets a bare pointer to its text. The offset is the first
    // argument here, so the separator is read from index 1 and not 0 as in the other path members.
    const SSystem::SString offset = TextArgument(args, count, 0);
    return ctx->NewString(text->GetText().CombinePath(offset.GetText(), Separator(args, count, 1)));
}

// ---- encodings and escapes ----

PLObject* EncodingName(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // Without a readable code the default 0 applies and the name is "shift_jis". The bound 5 below
    // must follow the size of kEncodingNames.
    const i64 code = StringMemberInteger(args, count, 0, 0);
    // Codes outside the table (encodingUnknown among them) have no name.
    return ctx->NewString(code >= 0 && code < 5 ? kEncodingNames[code] : u"");
}

PLObject* EncodingType(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    const SSystem::SString name = TextArgument(args, count, 0);
    return ctx->NewInteger(SSystem::GetEncodingCode(name.GetText()), 7);
}

PLObject* DecodeCLangString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLString* text = ThisMemberString(ctx, self, u"decodeCLangString");
    if (!text)
        return nullptr;
    SSystem::SString out;
    // A null text pointer is replaced by an empty literal. No length is passed, so a zero unit
    // inside the text ends the decoding there.
    NBX_IGNORE_STATUS(
        SSystem::UnescapeText(out, text->GetText().GetText() ? text->GetText().GetText() : u""),
        "a bad escape ends the text; what came before it is kept");
    return ctx->NewString(out);
}

PLObject* EncodeCLangString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLString* text = ThisMemberString(ctx, self, u"encodeCLangString");
    if (!text)
        return nullptr;
    SSystem::SString out;
    // The length is passed along here, unlike in decodeCLangString, so the end does not have to be
    // found by a zero unit.
    SSystem::EscapeText(out, text->GetText().GetText(),
                        static_cast<int>(text->GetText().GetLength()));
    return ctx->NewString(out);
}

}  // namespace

void PLStringClass::DeclareMembers(PLContext* ctx) {
    SSystem::SParserErrorTracer tracer;
    // The values are the indexes into kEncodingNames, which getEncodingName uses directly. A new
    // encoding needs its name, its constant and the bound in EncodingName changed together; -1
    // stays outside the table.
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {{u"encodingUnknown", -1},  {u"encodingShiftJIS", 0}, {u"encodingUTF8", 1},
                     {u"encodingISO2022JP", 2}, {u"encodingEUCJP", 3},    {u"encodingUTF16", 4}};
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, kAttributeConst),
                          "a class defines its constants once, in its fresh table");

    const PLMethodEntry stringInit[] = {
        {u"<init>", 1, 0, InitFromString, nullptr, u"String value"},
    };
    DeclareMethods(ctx, &tracer, stringInit);
    DeclareStringUnitConstructors(this, ctx);
    // The number after the name counts parameters with a default too, so indexOf has 2. Overloads
    // such as the two of substring share one function, which tells them apart by the default it
    // gets for the missing argument. The char[] constructor has no form with two arguments.
    const PLMethodEntry textMethods[] = {
        {u"<init>", 1, 0, InitFromChars, nullptr, u"char[] value"},
        {u"<init>", 3, 0, InitFromChars, nullptr, u"char[] value, int offset, int count"},
        {u"setString", 1, 0, SetString, nullptr, u"String str"},
        {u"length", 0, kConstMethod, StringLength, u"int", u""},
        {u"indexOf", 2, kConstMethod, StringIndexOf, u"int", u"String str, int first = 0"},
        {u"charAt", 1, kConstMethod, CharAt, u"String", u"int index"},
        {u"charCodeAt", 1, kConstMethod, CharCodeAt, u"char", u"int index"},
        {u"compareTo", 1, kConstMethod, CompareTo, u"int", u"String str"},
        {u"compareToIgnoreCase", 1, kConstMethod, CompareToIgnoreCase, u"int", u"String str"},
        {u"replace", 2, kConstMethod, Replace, u"String", u"String oldStr, String newStr"},
        {u"substring", 1, kConstMethod, Substring, u"String", u"int begin"},
        {u"substring", 2, kConstMethod, Substring, u"String", u"int begin, int end"},
        {u"toCharArray", 0, kConstMethod, ToCharArray, u"char[]", u""},
        {u"toUpperCase", 0, kConstMethod, ToUpperCase, u"String", u""},
        {u"toLowerCase", 0, kConstMethod, ToLowerCase, u"String", u""},
        {u"trim", 0, kConstMethod, Trim, u"String", u""},
        {u"mappingFilter", 1, kConstMethod, MappingFilter, u"String", u"HashMap map"},
    };
    DeclareMethods(ctx, &tracer, textMethods);
    const PLMethodEntry formatMethods[] = {
        {u"format", 1, 0, Format, u"String", u"String fmt, ..."},
    };
    DeclareStaticMethods(ctx, &tracer, formatMethods);
    // The C++ literal yields '\\' in the prototype text, which the script language reads as one
    // backslash.
    const char16_t* separator = u"char sep = '\\\\'";
    const PLMethodEntry pathMethods[] = {
        {u"getFileNamePart", 1, kConstMethod, FileNamePart, u"String", separator},
        {u"getFileExtensionPart", 1, kConstMethod, FileExtensionPart, u"String", separator},
        {u"getFileDirectoryPart", 1, kConstMethod, FileDirectoryPart, u"String", separator},
        {u"getFileTitlePart", 1, kConstMethod, FileTitlePart, u"String", separator},
        {u"getFileDrivePart", 1, kConstMethod, FileDrivePart, u"String", separator},
        {u"offsetFilePath", 2, kConstMethod, OffsetFilePath, u"String",
         u"String sOffsetPath, char sep = '\\\\'"},
    };
    DeclareMethods(ctx, &tracer, pathMethods);
    // Declared as static, so both functions ignore `self` and work without a String object.
    const PLMethodEntry encodingMethods[] = {
        {u"getEncodingName", 1, 0, EncodingName, u"String", u"int encoding"},
        {u"getEncodingType", 1, 0, EncodingType, u"int", u"String encoding"},
    };
    DeclareStaticMethods(ctx, &tracer, encodingMethods);
    DeclareStringByteMembers(this, ctx);
    const PLMethodEntry codeMethods[] = {
        {u"decodeCLangString", 0, kConstMethod, DecodeCLangString, u"String", u""},
        {u"encodeCLangString", 0, kConstMethod, EncodeCLangString, u"String", u""},
    };
    DeclareMethods(ctx, &tracer, codeMethods);
}

}  // namespace Pellion
