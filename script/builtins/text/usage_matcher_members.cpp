// The members of UsageMatcher: compiling a usage, matching it against a
// text or at a StringParser's position, and searching for where it could
// begin. Mismatches are results (the first recorded message), not
// exceptions.
#include "runtime/parse/parser_error.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/text/string_parser_class.h"
#include "script/builtins/text/string_parser_object.h"
#include "script/builtins/text/usage_matcher_object.h"
#include "script/core/context.h"

// Connects the script members of UsageMatcher to the native matcher. Each native function first
// turns self into a PLUsageMatcher, and returns null at once if that raised an error. Init and
// SetUsage compile a usage; Parse and ParseNext both end in MatchAt and differ only in whose
// parser it works on; Find searches and puts the position back. For parse and parseNext a null
// result means a match, but null is also what follows a raised error, so the two are told apart by
// the exception.
PL_IMPLEMENT_CLASS(PLUsageMatcherClass, PLClass);

namespace Pellion {

namespace {

// Passed to RaiseError for a bad parser argument only; the errors about this name no class.
constexpr const char16_t* kMatcherNullPointerClass = u"NullPointerException";

// A null member stands for the constructor and selects its wording. With find the message starts
// with UsageMatcher.find, so the caller passes the name as scripts write it.
PLUsageMatcher* ThisMatcher(PLContext* ctx, PLObject* self, const char16_t* member) {
    auto* matcher =
        self ? static_cast<PLUsageMatcher*>(self->DynamicCast(&PLUsageMatcher::classInfo))
             : nullptr;
    if (!matcher) {
        SSystem::SString message(u"UsageMatcher");
        if (member) {
            message += u".";
            message += member;
            message += u" 関数の this が UsageMatcher ではありません";
        } else {
            message += u" 構築関数の this が UsageMatcher ではありません";
        }
        ctx->RaiseError(message);
    }
    return matcher;
}

// The parser argument over its current text, or null after raising the
// member's message.
SSystem::SStringParser* ParserArgument(PLContext* ctx, PLObject** args, u32 count,
                                       const char16_t* message) {
    PLObject* argument = NativeArgument(args, count, 0);
    auto* parser =
        argument ? static_cast<PLStringParser*>(argument->DynamicCast(&PLStringParser::classInfo))
                 : nullptr;
    // An object of another class fails the cast and ends here too, with the same message as null.
    if (!parser) {
        ctx->RaiseError(message, kMatcherNullPointerClass);
        return nullptr;
    }
    // Going through Parser() brings the cursor up to date with an attached string. The result is
    // part of the script object, which must outlive its use.
    return &parser->Parser();
}

// Applies the usage at the parser's position: null on a match (the
// parameters stored into the array argument when there is one), else a new
// string holding the first recorded mismatch (empty when none was).
PLObject* MatchAt(PLContext* ctx, PLUsageMatcher* matcher, SSystem::SStringParser& parser,
                  PLObject** args, u32 count) {
    SSystem::SParserErrorLogger errors;
    SSystem::SObjectArray<SSystem::SString> parameters;
    // Anything but 0 is a mismatch, and the array argument is then left untouched.
    if (matcher->Matcher().Match(&parser, &parameters, &errors) != 0) {
        const SSystem::SParserErrorLogger::ErrorEntry* first = errors.GetError(0);
        // Without a recorded message the answer is still a string object, since null would read as
        // a match.
        return ctx->NewString(first ? first->message : SSystem::SString(u""));
    }
    if (PLObject* array = NativeArgument(args, count, 1)) {
        // Writes only as many elements as there are parameters: with 2 parameters and an array of
        // 5, this loop leaves elements 2 to 4 alone.
        for (u32 i = 0; i < parameters.GetLength(); ++i) {
            const SSystem::SString* text = parameters.GetAt(i);
            // A part not taken leaves its parameters empty: they read as null.
            PLObject* value = text && text->GetLength() ? ctx->NewString(*text) : nullptr;
            // The store hands back an object of its own, which is released on every turn.
            PLObject* result = array->SetElementAt(ctx, i, value);
            ctx->ReleaseObject(result);
        }
    }
    return nullptr;
}

// A usage with a syntax error raises nothing here, unlike in setUsage; the object remains, with
// its usage text unchanged.
PLObject* Init(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLUsageMatcher* matcher = ThisMatcher(ctx, self, nullptr);
    if (!matcher)
        return nullptr;
    const SSystem::SString usage = NativeTextOrEmpty(args, count, 0);
    // The constructor only reports errors to the debugger output.
    SSystem::SParserErrorTracer tracer;
    NBX_IGNORE_STATUS(matcher->Compile(usage, &tracer),
                      "the constructor reports syntax errors to the debugger output only");
    return nullptr;
}

PLObject* SetUsage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLUsageMatcher* matcher = ThisMatcher(ctx, self, u"setUsage");
    if (!matcher)
        return nullptr;
    const SSystem::SString usage = NativeTextOrEmpty(args, count, 0);
    // Raises the first syntax message as a script exception, so the null returned below carries no
    // verdict.
    matcher->CompileOrRaise(ctx, usage);
    return nullptr;
}

PLObject* Parse(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLUsageMatcher* matcher = ThisMatcher(ctx, self, u"parse");
    if (!matcher)
        return nullptr;
    // A named local, so that the text lives as long as the parser built over it.
    const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
    SSystem::SStringParser parser(text);
    return MatchAt(ctx, matcher, parser, args, count);
}

// Works on the script's own parser and does not restore it: whatever position Match leaves is
// where the next call begins. Find, by contrast, puts the position back.
PLObject* ParseNext(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLUsageMatcher* matcher = ThisMatcher(ctx, self, u"parseNext");
    if (!matcher)
        return nullptr;
    SSystem::SStringParser* parser =
        ParserArgument(ctx, args, count, u"UsageMatcher.parseNext 関数の引数が null です");
    return parser ? MatchAt(ctx, matcher, *parser, args, count) : nullptr;
}

PLObject* Find(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLUsageMatcher* matcher = ThisMatcher(ctx, self, u"find");
    if (!matcher)
        return nullptr;
    SSystem::SStringParser* parser =
        ParserArgument(ctx, args, count, u"UsageMatcher.find 関数の引数が null です");
    if (!parser)
        return nullptr;
    // Without a second argument the search uses utWildCardToken, the same default that the
    // declaration of find in DeclareMembers shows to scripts. Change both together. A given number
    // is passed on without a range check.
    const int mode =
        static_cast<int>(NativeInteger(args, count, 1, SSystem::SUsageMatcher::utWildCardToken));
    const u32 position = parser->GetPosition();
    const i32 found = matcher->Matcher().Find(parser, mode);
    // Find runs on the script's parser and may move it. A search begun at position 4 leaves the
    // parser at 4, and the script learns the outcome from the returned number alone.
    parser->SetPosition(position);  // back where the search began
    return ctx->NewInteger(found, 7);
}

}  // namespace

void PLUsageMatcherClass::DeclareMembers(PLContext* ctx) {
    // The template has no usage, so Instantiate on it compiles nothing; a usage comes in later
    // through Init or SetUsage.
    SetInstanceTemplate(ctx, new PLUsageMatcher(this));
    NBX_IGNORE_STATUS(DefineIntegerMember(ctx, u"utWildCardToken",
                                          SSystem::SUsageMatcher::utWildCardToken, kAttributeConst),
                      "a class defines its constants once, in its fresh table");
    NBX_IGNORE_STATUS(DefineIntegerMember(ctx, u"utWildCardUsage",
                                          SSystem::SUsageMatcher::utWildCardUsage, kAttributeConst),
                      "a class defines its constants once, in its fresh table");
    NBX_IGNORE_STATUS(
        DefineIntegerMember(ctx, u"utWildCardExpression",
                            SSystem::SUsageMatcher::utWildCardExpression, kAttributeConst),
        "a class defines its constants once, in its fresh table");
    SSystem::SParserErrorTracer tracer;
    // The number after each name counts optional parameters too: parse has 2 although aParams may
    // be left out. The order in the signature must match the indexes the functions read, 0 and 1.
    // The three matching members are marked const; the two that compile a usage are not.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, Init, nullptr, u"String usage"},
        {u"setUsage", 1, 0, SetUsage, nullptr, u"String usage"},
        {u"parse", 2, kConstMethod, Parse, u"String", u"String text, String[] aParams = null"},
        {u"parseNext", 2, kConstMethod, ParseNext, u"String",
         u"StringParser parser, String[] aParams = null"},
        {u"find", 2, kConstMethod, Find, u"int",
         u"StringParser parser, int typeWildCard = UsageMatcher.utWildCardToken"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
