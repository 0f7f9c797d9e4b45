// The members of StringParser: a thin skin over the runtime's parser. Each
// member reads its arguments with its prototype's defaults, works at the
// current position of the parser's current text and makes the result.
#include <climits>
#include <vector>

#include "runtime/file/stream.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/builtins/string.h"
#include "script/builtins/text/string_parser_class.h"
#include "script/builtins/text/string_parser_object.h"
#include "script/core/context.h"

// Makes the runtime's text parser callable from scripts. DeclareMembers ties script names and
// prototypes to the native functions above it; an instance member first resolves `this` through
// ThisParser or ParserOf, then brings its script numbers into the range the runtime takes, calls
// the runtime parser and wraps the answer as a script object. The cursor and the mark live in that
// parser, so successive calls on one object build on each other. Extra results leave through
// one-element arrays filled by StoreResult. A null return serves both members without a result and
// calls that have raised.
PL_IMPLEMENT_CLASS(PLStringParserClass, PLClass);

namespace Pellion {

namespace {

using SSystem::SStringParser;

// Passed as the second argument of RaiseError when the copying constructor, attachString or a
// parse...Array member refuses its object argument; the raise for a wrong `this` leaves it out.
constexpr const char16_t* kNullPointerClass = u"NullPointerException";

// `this` as a parser; raises the member's message (member null: a
// constructor) when it is none.
PLStringParser* ThisParser(PLContext* ctx, PLObject* self, const char16_t* member) {
    // A null `this` is tested before the cast because DynamicCast is itself a member call. Null
    // and an object of another class both end as a null parser and share the raise below.
    auto* parser = self
                       ? static_cast<PLStringParser*>(self->DynamicCast(&PLStringParser::classInfo))
                       : nullptr;
    if (!parser) {
        // With member u"getLine" the text becomes "StringParser.getLine 関数の this が StringParser
        // ではありません"; with a null member the dot and name are left out and the constructor wording
        // follows the class name directly.
        SSystem::SString message(u"StringParser");
        if (member) {
            message += u".";
            message += member;
            message += u" 関数の this が StringParser ではありません";
        } else {
            message += u" 構築関数の this が StringParser ではありません";
        }
        // Raising does not leave the function: control goes on to return the null parser, so every
        // caller must test the result before using it.
        ctx->RaiseError(message);
    }
    return parser;
}

// The runtime parser of `this` over its current text, or null after
// raising.
SStringParser* ParserOf(PLContext* ctx, PLObject* self, const char16_t* member) {
    // Serves the members that need nothing but the runtime parser. Those that replace, attach or
    // release the text call ThisParser instead, since those operations belong to the script
    // object. The pointer refers to what the object holds, so callers use it for the one call and
    // do not delete it.
    PLStringParser* parser = ThisParser(ctx, self, member);
    return parser ? &parser->Parser() : nullptr;
}

// A character reaches the script as its numeric value: u'A' becomes the integer 65. Unit 0 becomes
// the integer 0, which is a real object and not the null that follows a raise.
PLObject* NewUnit(PLContext* ctx, char16_t unit) {
    return ctx->NewInteger(unit, 7);
}

// The cast keeps the low 16 bits and does not clamp: 0x10041 arrives as 0x41, the letter A. An
// omitted argument gives unit 0.
char16_t UnitArgument(PLObject** args, u32 count, u32 index) {
    return static_cast<char16_t>(NativeInteger(args, count, index, 0));
}

// The low 32 bits are kept as a bit set, so a script's -1 becomes 0xFFFFFFFF with every flag on.
// An omitted argument means no flags.
u32 FlagsArgument(PLObject** args, u32 count, u32 index) {
    return static_cast<u32>(NativeInteger(args, count, index, 0));
}

// A signed count or offset kept within int; beyond it, the nearest end.
int ClampToInt(i64 value) {
    // The comparison is made in 64 bits, before the cast. 3000000000 becomes 2147483647 here; a
    // bare cast would usually turn it into -1294967296 and reverse the meaning of a count or an
    // offset.
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// An index argument as the runtime reads it: a negative index lies beyond
// every text.
u32 IndexArgument(PLObject** args, u32 count, u32 index) {
    // Values above 32 bits must be caught before the cast: 4294967301 would otherwise wrap to 5
    // and name a real position. Both it and -1 become UINT_MAX, 4294967295.
    const i64 value = NativeInteger(args, count, index, 0);
    return value < 0 || value > UINT_MAX ? UINT_MAX : static_cast<u32>(value);
}

// Stores into element 0 of an output array argument when one was given; a
// store that raises is cleared.
void StoreResult(PLContext* ctx, PLObject** args, u32 count, u32 index, i64 value) {
    // Callers store after the parser has done its work, so an omitted or refusing array changes
    // neither how far the cursor moved nor what the member returns. The i64 parameter takes an
    // int, a u32 code and a character unit alike without loss.
    if (PLObject* array = NativeArgument(args, count, index))
        NBX_IGNORE_STATUS(array->SetElementInteger(ctx, 0, value),
                          "an output array that refuses the store keeps what it held");
}

// ---- constructors and the text ----

PLObject* InitFromString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    // The parser gets a text of its own with the cursor at 0. An omitted argument is taken as
    // empty text and raises nothing, unlike the constructor below, which insists on its argument.
    if (PLStringParser* parser = ThisParser(ctx, self, nullptr)) {
        const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
        parser->SetOwnText(ctx, text, 0);
    }
    return nullptr;
}

PLObject* InitFromParser(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    // The new parser takes over the other one's whole text and its cursor, so both stand at the
    // same place and then move independently. The mark is not passed on.
    PLStringParser* parser = ThisParser(ctx, self, nullptr);
    if (!parser)
        return nullptr;
    PLObject* argument = NativeArgument(args, count, 0);
    auto* other =
        argument ? static_cast<PLStringParser*>(argument->DynamicCast(&PLStringParser::classInfo))
                 : nullptr;
    // A null argument and an object that is no StringParser are not told apart; both raise here,
    // before `this` has been changed.
    if (!other) {
        ctx->RaiseError(u"StringParser 構築関数の引数が null です", kNullPointerClass);
        return nullptr;
    }
    SStringParser& source = other->Parser();
    // The text is taken from its beginning and not from the cursor, because the position handed to
    // SetOwnText counts from the start of the whole text. Giving the length explicitly keeps the
    // copy from depending on a terminating zero.
    const SSystem::SString whole =
        SSystem::SString(source.GetParsedText(), static_cast<int>(source.GetParsedLength()));
    parser->SetOwnText(ctx, whole, source.GetPosition());
    return nullptr;
}

PLObject* AttachString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStringParser* parser = ThisParser(ctx, self, u"attachString");
    if (!parser)
        return nullptr;
    // Only a String object will do: other values are not converted to text as NativeTextOrEmpty
    // would do for a text argument, because Attach takes the object itself.
    PLObject* argument = NativeArgument(args, count, 0);
    auto* text =
        argument ? static_cast<PLString*>(argument->DynamicCast(&PLString::classInfo)) : nullptr;
    if (!text) {
        ctx->RaiseError(u"StringParser.attachString 関数の引数が null です", kNullPointerClass);
        return nullptr;
    }
    // The String object is handed over, not an SString made from it as in the constructors. On the
    // raising path above, the parser keeps the text it had.
    parser->Attach(ctx, text);
    return nullptr;
}

PLObject* ReleaseString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (PLStringParser* parser = ThisParser(ctx, self, u"releaseString"))
        parser->ReleaseText(ctx);
    return nullptr;
}

PLObject* LoadTextFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStringParser* parser = ThisParser(ctx, self, u"loadTextFile");
    if (!parser)
        return nullptr;
    // The encoding falls back to -1 when it is omitted, and a value outside int is clamped so that
    // it cannot wrap into the number of some other encoding. LoadFile's answer becomes the
    // script's boolean.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    const int encoding = ClampToInt(NativeInteger(args, count, 1, -1));
    return ctx->NewBoolean(parser->LoadFile(ctx, path, encoding));
}

// (InputStream is | RandomAccessFile raf, int encoding): the stream's
// bytes from its position to its end. Any engine stream serves, a
// deciphering one too.
PLObject* ReadTextFile(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    PLStringParser* parser = ThisParser(ctx, self, u"readTextFile");
    if (!parser)
        return nullptr;
    // The argument is unwrapped in two steps: first to the script object that wraps a native one,
    // then to the native object seen as an SInputStream. The check rests on the native class and
    // not on the script class, which lets both readTextFile prototypes share this function.
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(NativeArgument(args, count, 0));
    auto* stream = wrapper ? static_cast<SSystem::SInputStream*>(
                                 wrapper->CastNative(&SSystem::SInputStream::classInfo))
                           : nullptr;
    // Reached both when the argument wraps no native object and when the native object is no input
    // stream. The parser's text has not been touched yet.
    if (!stream) {
        ctx->RaiseError(u"StringParser.readTextFile の引数が null です");
        return nullptr;
    }
    parser->LoadStream(ctx, stream, ClampToInt(NativeInteger(args, count, 1, -1)));
    // True says that the argument was a usable stream and was passed to LoadStream. The refusal
    // above raises, so this member never returns false.
    return ctx->NewBoolean(true);
}

// ---- position and mark ----

PLObject* GetLength(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"getLength");
    return p ? ctx->NewInteger(p->GetParsedLength(), 7) : nullptr;
}

PLObject* GetIndex(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"getIndex");
    return p ? ctx->NewInteger(p->GetPosition(), 7) : nullptr;
}

PLObject* SeekIndex(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"seekIndex");
    // An index that is negative or too large is not refused here; it goes to SetPosition as
    // UINT_MAX, and the script receives whatever position the runtime reports back.
    return p ? ctx->NewInteger(p->SetPosition(IndexArgument(args, count, 0)), 7) : nullptr;
}

PLObject* IsIndexOverflow(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"isIndexOverflow");
    // The end itself counts as overflow: in a text of 5 units, position 4 gives false and position
    // 5 gives true. An empty text gives true at once, since 0 >= 0, so a script can test this
    // before its first read.
    return p ? ctx->NewBoolean(p->GetPosition() >= p->GetParsedLength()) : nullptr;
}

PLObject* SeekString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"seekString");
    if (!p)
        return nullptr;
    const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
    return ctx->NewBoolean(p->SeekString(text.GetText()));
}

PLObject* MarkIndex(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // The mark is kept in the runtime parser between script calls. A script sets it, moves on with
    // the reading or passing members, and then uses seekToMark or subStringFromMark, which both
    // work from it.
    if (SStringParser* p = ParserOf(ctx, self, u"markIndex"))
        p->SetMark();
    return nullptr;
}

PLObject* SeekToMark(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (SStringParser* p = ParserOf(ctx, self, u"seekToMark"))
        p->SeekToMark();
    return nullptr;
}

PLObject* ReleaseMark(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (SStringParser* p = ParserOf(ctx, self, u"releaseMark"))
        p->ReleaseMark();
    return nullptr;
}

// ---- parts of the text ----

PLObject* SubString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"subString");
    if (!p)
        return nullptr;
    // Every negative count and every count above INT_MAX becomes -1, the value an omitted count
    // has. So subString(2, -7) and subString(2, 5000000000) ask for the same as subString(2). The
    // test precedes the cast, which could otherwise turn a huge count into a small one.
    const i64 length = NativeInteger(args, count, 1, -1);
    return ctx->NewString(
        p->GetSubString(IndexArgument(args, count, 0),
                        length < 0 || length > INT_MAX ? -1 : static_cast<int>(length)));
}

PLObject* SubStringFromMark(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"subStringFromMark");
    return p ? ctx->NewString(p->GetSubStringFromMark()) : nullptr;
}

PLObject* SubStringFrom(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"subStringFrom");
    return p ? ctx->NewString(p->GetSubStringFrom(IndexArgument(args, count, 0))) : nullptr;
}

PLObject* GetLineNumberOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getLineNumberOf");
    if (!p)
        return nullptr;
    // Starts at 0 so that the output array gets a defined value even if the runtime leaves the
    // variable alone. The line number is the member's result; the start of the line goes to the
    // optional second argument.
    int lineStart = 0;
    const int line = p->GetLinePosition(IndexArgument(args, count, 0), &lineStart);
    StoreResult(ctx, args, count, 1, lineStart);
    return ctx->NewInteger(line, 7);
}

PLObject* CurrentCharacter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"currentCharacter");
    return p ? NewUnit(ctx, p->CurrentChar()) : nullptr;
}

PLObject* OffsetAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"offsetAt");
    // The offset is relative to the cursor and signed, hence ClampToInt and not IndexArgument: -1
    // must arrive as -1, where IndexArgument would turn it into UINT_MAX.
    return p ? NewUnit(ctx, p->PeekChar(ClampToInt(NativeInteger(args, count, 0, 0)))) : nullptr;
}

// ---- character classes (class functions) ----

PLObject* IsCharacterSpace(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    // Everything up to and including U+0020 counts, so tab (0x09), line feed (0x0A) and the other
    // low control units are spaces, as is unit 0, which an omitted argument gives. Wider spaces
    // such as U+00A0 and U+3000 are not. As a class function it has no `this` to check.
    return ctx->NewBoolean(UnitArgument(args, count, 0) <= 0x20);
}

PLObject* IsPunctuation(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    return ctx->NewBoolean(SSystem::IsParserPunctuation(UnitArgument(args, count, 0)));
}

PLObject* IsSpecialMark(PLContext* ctx, std::uintptr_t, PLObject*, PLObject** args, u32 count) {
    return ctx->NewBoolean(SSystem::IsParserSpecialMark(UnitArgument(args, count, 0)));
}

// ---- skipping ----

PLObject* PassSpace(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"passSpace");
    return p ? ctx->NewBoolean(p->SkipBlanks()) : nullptr;
}

PLObject* SeekToNextLine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"seekToNextLine");
    return p ? ctx->NewInteger(p->SkipLine(), 7) : nullptr;
}

PLObject* PassString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (SStringParser* p = ParserOf(ctx, self, u"passString"))
        p->SkipNonBlanks();
    return nullptr;
}

PLObject* PassEnclosedString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    // The closer and the flags are read just as in getEnclosedString, but neither the enclosed
    // text nor the closer found goes back to the script.
    if (SStringParser* p = ParserOf(ctx, self, u"passEnclosedString"))
        p->SkipEnclosed(UnitArgument(args, count, 0), FlagsArgument(args, count, 1));
    return nullptr;
}

PLObject* PassToken(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"passToken");
    return p ? ctx->NewInteger(p->SkipTokenChars(), 7) : nullptr;
}

PLObject* PassExpressionTerm(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    if (SStringParser* p = ParserOf(ctx, self, u"passExpressionTerm"))
        NBX_IGNORE_STATUS(p->SkipTerm(FlagsArgument(args, count, 0)),
                          "passing a term moves the cursor; nothing is returned to the script");
    return nullptr;
}

PLObject* PassExpression(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    if (SStringParser* p = ParserOf(ctx, self, u"passExpression")) {
        // Omitted closers become an empty text, so SkipExpression gets a valid pointer and never
        // null. The named local also keeps the characters alive for as long as the runtime reads
        // them.
        const SSystem::SString closers = NativeTextOrEmpty(args, count, 0);
        NBX_IGNORE_STATUS(
            p->SkipExpression(closers.GetText(), FlagsArgument(args, count, 1)),
            "passing an expression moves the cursor; nothing is returned to the script");
    }
    return nullptr;
}

// ---- reading ----

PLObject* GetCharacter(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"getCharacter");
    return p ? NewUnit(ctx, p->GetChar()) : nullptr;
}

PLObject* GetLine(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getLine");
    if (!p)
        return nullptr;
    u32 code = 0;
    // ReadLine fills the code while it reads, so it has to come before StoreResult. If the array
    // refuses the code, the line has been consumed all the same and is still returned.
    const SSystem::SString line = p->ReadLine(&code);
    StoreResult(ctx, args, count, 0, code);
    return ctx->NewString(line);
}

PLObject* GetString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    SStringParser* p = ParserOf(ctx, self, u"getString");
    return p ? ctx->NewString(p->ReadToken()) : nullptr;
}

PLObject* GetEnclosedString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getEnclosedString");
    if (!p)
        return nullptr;
    // Stays 0 if the runtime reports no closer, so the third argument then receives 0 and not a
    // leftover value. getExpression follows the same pattern.
    char16_t closer = 0;
    const SSystem::SString text =
        p->ReadEnclosed(UnitArgument(args, count, 0), FlagsArgument(args, count, 1), &closer);
    StoreResult(ctx, args, count, 2, closer);
    return ctx->NewString(text);
}

PLObject* GetToken(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getToken");
    if (!p)
        return nullptr;
    // Starting from tokenInvalid means the script's array gets one of the declared token constants
    // even if ReadWord leaves the kind unset.
    int kind = SStringParser::tokenInvalid;
    const SSystem::SString token = p->ReadWord(&kind);
    StoreResult(ctx, args, count, 0, kind);
    return ctx->NewString(token);
}

PLObject* GetStringTerm(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getStringTerm");
    return p ? ctx->NewString(p->GetStringOrToken(FlagsArgument(args, count, 0))) : nullptr;
}

PLObject* GetExpressionTerm(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getExpressionTerm");
    return p ? ctx->NewString(p->ReadTerm(FlagsArgument(args, count, 0))) : nullptr;
}

PLObject* GetExpression(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"getExpression");
    if (!p)
        return nullptr;
    const SSystem::SString closers = NativeTextOrEmpty(args, count, 0);
    char16_t closer = 0;
    // The closer goes to argument 2, the third parameter of the prototype. It is stored only after
    // the reading, which is what sets it.
    const SSystem::SString text =
        p->ReadExpression(closers.GetText(), FlagsArgument(args, count, 1), &closer);
    StoreResult(ctx, args, count, 2, closer);
    return ctx->NewString(text);
}

// ---- what comes next ----

PLObject* HasToComeChar(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                        u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"hasToComeChar");
    if (!p)
        return nullptr;
    const SSystem::SString set = NativeTextOrEmpty(args, count, 0);
    // The answer is a character and not a boolean, so a script that offers several candidates can
    // tell which of them came.
    return NewUnit(ctx, p->ReadCharOf(set.GetText()));
}

// Whether the text argument comes next, by one of the parser's matches
// (which pass it when it does).
PLObject* HasToCome(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                    const char16_t* name, bool (SStringParser::*match)(const char16_t*)) {
    // The name serves only the message raised for a wrong `this`, so it has to be the script name
    // under which the calling function is declared.
    SStringParser* p = ParserOf(ctx, self, name);
    if (!p)
        return nullptr;
    const SSystem::SString text = NativeTextOrEmpty(args, count, 0);
    // The parentheses around p->*match are required, since a call binds tighter than ->*. The
    // chosen match decides how the text is compared, and any movement of the cursor happens inside
    // it.
    return ctx->NewBoolean((p->*match)(text.GetText()));
}

PLObject* HasToComeString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    // The three wrappers exist because a method table entry holds a plain function of one fixed
    // shape, with no room for the match to use.
    return HasToCome(ctx, self, args, count, u"hasToComeString", &SStringParser::MatchString);
}

PLObject* HasToComeNoCaseString(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    return HasToCome(ctx, self, args, count, u"hasToComeNoCaseString",
                     &SStringParser::MatchStringNoCase);
}

PLObject* HasToComeToken(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    return HasToCome(ctx, self, args, count, u"hasToComeToken", &SStringParser::MatchWord);
}

// ---- numbers ----

PLObject* IsNextNumber(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"isNextNumber");
    // In spite of the script name the result is an integer, declared as int in the prototype, and
    // CheckNumber's value is passed on unchanged. A script should not treat it as a plain yes or
    // no.
    return p ? ctx->NewInteger(p->CheckNumber(FlagsArgument(args, count, 0)), 7) : nullptr;
}

PLObject* NextInteger(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"nextInteger");
    return p ? ctx->NewInteger(p->ReadInteger(ClampToInt(NativeInteger(args, count, 0, 0))), 7)
             : nullptr;
}

PLObject* NextRealNumber(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    SStringParser* p = ParserOf(ctx, self, u"nextRealNumber");
    return p ? ctx->NewNumber(p->ReadReal(ClampToInt(NativeInteger(args, count, 0, 0)))) : nullptr;
}

// The three parse...Array members: count numbers read into a scratch list,
// then the counted ones stored from index 0.
enum class NumberList { kIntegers, kHexIntegers, kReals };

// Reading and storing are kept apart: the runtime fills native vectors first, and only then are
// script elements set one by one. The outcome of a store therefore cannot disturb the parsing or
// the cursor.
PLObject* ParseArray(PLContext* ctx, PLObject* self, PLObject** args, u32 count, NumberList kind,
                     const char16_t* member) {
    SStringParser* p = ParserOf(ctx, self, member);
    if (!p)
        return nullptr;
    // Kept in 64 bits so that a count such as 5000000000 is compared with the remaining text
    // before it is narrowed. An omitted count is 0 and reads nothing.
    const i64 wanted = NativeInteger(args, count, 1, 0);
    // A negative count reads nothing.
    if (wanted < 0)
        return ctx->NewInteger(0, 7);
    // Every number takes at least one unit of the text: a list one longer
    // than what is left ends the reading exactly where the full count would,
    // without allocating for a count the text cannot hold.
    const u64 left = p->GetParsedLength() - p->GetPosition();
    // With 10 units of text and the cursor at 4, left is 6: a count of 1000000 becomes 7, while a
    // count of 3 stays 3. The cast of wanted to u64 is sound only because negative counts have
    // already returned. The unsigned difference also relies on the cursor not being past the end.
    const int n = static_cast<int>(static_cast<u64>(wanted) < left + 1 ? wanted : left + 1);
    // The hexadecimal member has no flags parameter, so its separators come one place earlier.
    // These positions must agree with the three parse...Array prototypes in DeclareMembers.
    const u32 separatorIndex = kind == NumberList::kHexIntegers ? 2 : 3;
    SSystem::SString separators;
    const bool separated = NativeText(args, count, separatorIndex, separators);
    // An omitted separator text gives a null pointer, which keeps it distinct from an empty text.
    // The pointer refers into separators, so that string has to stay alive and unchanged until the
    // reading is done.
    const char16_t* delimiters = separated ? separators.GetText() : nullptr;
    const u32 flags = kind == NumberList::kHexIntegers ? 0 : FlagsArgument(args, count, 2);
    // Only the vector for the chosen kind gets n elements; the other stays empty and its data is
    // never passed on. The runtime writes through a bare pointer, so the size here and the n given
    // to the reader must remain the same.
    std::vector<i64> integers(kind == NumberList::kReals ? 0 : static_cast<size_t>(n));
    std::vector<double> reals(kind == NumberList::kReals ? static_cast<size_t>(n) : 0);
    int read = 0;
    switch (kind) {
        case NumberList::kIntegers:
            read = p->ReadIntegers(integers.data(), n, flags, delimiters);
            break;
        case NumberList::kHexIntegers:
            read = p->ReadHexIntegers(integers.data(), n, delimiters);
            break;
        case NumberList::kReals:
            read = p->ReadReals(reals.data(), n, flags, delimiters);
            break;
    }
    // The array is looked at after the reading, so a null array raises with the cursor already
    // moved past the numbers. A negative count has returned 0 before this point and raises
    // nothing, even without an array.
    PLObject* numbers = NativeArgument(args, count, 0);
    if (!numbers) {
        SSystem::SString message(u"StringParser.");
        message += member;
        message += u" 関数の引数が null です";
        ctx->RaiseError(message, kNullPointerClass);
        return nullptr;
    }
    // Only what was read is stored: if 5 numbers are wanted and the text yields 3, elements 0 to 2
    // are set, later elements keep their values and 3 is returned.
    for (int i = 0; i < read; ++i) {
        // A store that raises is cleared and the next one made.
        if (kind == NumberList::kReals)
            NBX_IGNORE_STATUS(numbers->SetElementNumber(ctx, static_cast<u32>(i), reals[i]),
                              "a refused element keeps its value; the count tells what was read");
        else
            NBX_IGNORE_STATUS(numbers->SetElementInteger(ctx, static_cast<u32>(i), integers[i]),
                              "a refused element keeps its value; the count tells what was read");
    }
    return ctx->NewInteger(read, 7);
}

PLObject* ParseIntegerArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    return ParseArray(ctx, self, args, count, NumberList::kIntegers, u"parseIntegerArray");
}

PLObject* ParseHexIntegerArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    return ParseArray(ctx, self, args, count, NumberList::kHexIntegers, u"parseHexIntegerArray");
}

PLObject* ParseNumberArray(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    return ParseArray(ctx, self, args, count, NumberList::kReals, u"parseNumberArray");
}

}  // namespace

void PLStringParserClass::DeclareMembers(PLContext* ctx) {
    // The template is a parser built for this class with no text given to it; a script constructor
    // supplies the text later through SetOwnText.
    SetInstanceTemplate(ctx, new PLStringParser(this));
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {
        {u"tokenInvalid", SStringParser::tokenInvalid},
        {u"tokenNormal", SStringParser::tokenNormal},
        {u"tokenPunctuation", SStringParser::tokenPunctuation},
        {u"tokenSpecialMark", SStringParser::tokenSpecialMark},
        {u"ctrlNoEscInQuote", SStringParser::ctrlNoEscInQuote},
        {u"ctrlNoEscInDQuote", SStringParser::ctrlNoEscInDQuote},
        {u"ctrlNoRadixPostfix", SStringParser::ctrlNoRadixPostfix},
        {u"ctrlCStyleNumber", SStringParser::ctrlCStyleNumber},
        {u"numberInvalid", SStringParser::numberInvalid},
        {u"numberDefault", SStringParser::numberDefault},
        {u"numberInteger", SStringParser::numberInteger},
        {u"numberRadix2", SStringParser::numberRadix2},
        {u"numberRadix8", SStringParser::numberRadix8},
        {u"numberRadix10", SStringParser::numberRadix10},
        {u"numberRadix16", SStringParser::numberRadix16},
        {u"numberStyleOct", SStringParser::numberStyleOct},
        {u"numberStyleHex", SStringParser::numberStyleHex},
        {u"numberRadixMask", SStringParser::numberRadixMask},
        {u"numberFlagReal", SStringParser::numberFlagReal},
    };
    // The values come straight from the runtime parser's own constants, so flags and kinds cross
    // between script and runtime without translation. A new runtime flag needs only a row in the
    // table above to become usable by name.
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, kAttributeConst),
                          "a class defines its constants once, in its fresh table");

    // Both declaring calls below are given the address of this one tracer, so it has to live until
    // the second has returned.
    SSystem::SParserErrorTracer tracer;
    // The number after the name counts all parameters of the prototype, those with defaults
    // included. A null result type marks the members whose function always returns null. The
    // functions fetch arguments by position, so reordering a prototype means changing its function
    // too: pGetClosed is third in getEnclosedString and is read there as index 2. Rows may share a
    // name, as the two constructors do, or even a function, as the two readTextFile rows do.
    const PLMethodEntry methods[] = {
        {u"<init>", 1, 0, InitFromString, nullptr, u"String value"},
        {u"<init>", 1, 0, InitFromParser, nullptr, u"StringParser value"},
        {u"attachString", 1, 0, AttachString, nullptr, u"String str"},
        {u"releaseString", 0, 0, ReleaseString, nullptr, u""},
        {u"loadTextFile", 2, 0, LoadTextFile, u"boolean",
         u"String sFilePath, int encoding = String.encodingUnknown"},
        {u"readTextFile", 2, 0, ReadTextFile, u"boolean",
         u"InputStream is, int encoding = String.encodingUnknown"},
        {u"readTextFile", 2, 0, ReadTextFile, u"boolean",
         u"RandomAccessFile raf, int encoding = String.encodingUnknown"},
        {u"getLength", 0, kConstMethod, GetLength, u"int", u""},
        {u"getIndex", 0, kConstMethod, GetIndex, u"int", u""},
        {u"seekIndex", 1, 0, SeekIndex, u"int", u"int index"},
        {u"isIndexOverflow", 0, kConstMethod, IsIndexOverflow, u"boolean", u""},
        {u"seekString", 1, 0, SeekString, u"boolean", u"String str"},
        {u"markIndex", 0, 0, MarkIndex, nullptr, u""},
        {u"seekToMark", 0, 0, SeekToMark, nullptr, u""},
        {u"releaseMark", 0, 0, ReleaseMark, nullptr, u""},
        {u"subString", 2, 0, SubString, u"String", u"int iStart, int nCount = -1"},
        {u"subStringFromMark", 0, 0, SubStringFromMark, u"String", u""},
        {u"subStringFrom", 1, 0, SubStringFrom, u"String", u"int iStart"},
        {u"getLineNumberOf", 2, 0, GetLineNumberOf, u"int",
         u"int index, int[] pGetLineIndex = null"},
        {u"currentCharacter", 0, 0, CurrentCharacter, u"char", u""},
        {u"offsetAt", 1, 0, OffsetAt, u"char", u"int iOffset"},
        {u"passSpace", 0, 0, PassSpace, u"boolean", u""},
        {u"seekToNextLine", 0, 0, SeekToNextLine, u"int", u""},
        {u"passString", 0, 0, PassString, nullptr, u""},
        {u"passEnclosedString", 2, 0, PassEnclosedString, nullptr,
         u"char chCloser, int nCtrlFlags = 0"},
        {u"passToken", 0, 0, PassToken, u"int", u""},
        {u"passExpressionTerm", 1, 0, PassExpressionTerm, nullptr, u"int nCtrlFlags = 0"},
        {u"passExpression", 2, 0, PassExpression, nullptr, u"String strCloses, int nCtrlFlags = 0"},
        {u"getCharacter", 0, 0, GetCharacter, u"char", u""},
        {u"getLine", 1, 0, GetLine, u"String", u"int[] pRetCode = null"},
        {u"getString", 0, 0, GetString, u"String", u""},
        {u"getEnclosedString", 3, 0, GetEnclosedString, u"String",
         u"char chCloser, int nCtrlFlags = 0, char[] pGetClosed = null"},
        {u"getToken", 1, 0, GetToken, u"String", u"int[] pGetType = null"},
        {u"getStringTerm", 1, 0, GetStringTerm, u"String", u"int nCtrlFlags = 0"},
        {u"getExpressionTerm", 1, 0, GetExpressionTerm, u"String", u"int nCtrlFlags = 0"},
        {u"getExpression", 3, 0, GetExpression, u"String",
         u"String strCloses, int nCtrlFlags = 0, char[] pGetClosed = null"},
        {u"hasToComeChar", 1, 0, HasToComeChar, u"char", u"String strNext"},
        {u"hasToComeString", 1, 0, HasToComeString, u"boolean", u"String strNext"},
        {u"hasToComeNoCaseString", 1, 0, HasToComeNoCaseString, u"boolean", u"String strNext"},
        {u"hasToComeToken", 1, 0, HasToComeToken, u"boolean", u"String strNext"},
        {u"isNextNumber", 1, 0, IsNextNumber, u"int", u"int nCtrlFlags = 0"},
        {u"nextInteger", 1, 0, NextInteger, u"long", u"int type = StringParser.numberInteger"},
        {u"nextRealNumber", 1, 0, NextRealNumber, u"double",
         u"int type = StringParser.numberDefault"},
        {u"parseIntegerArray", 4, 0, ParseIntegerArray, u"int",
         u"long[] pNumbers, int nCount, int nCtrlFlags = 0, String strSeparator = null"},
        {u"parseHexIntegerArray", 3, 0, ParseHexIntegerArray, u"int",
         u"long[] pNumbers, int nCount, String strSeparator = null"},
        {u"parseNumberArray", 4, 0, ParseNumberArray, u"int",
         u"double[] pNumbers, int nCount, int nCtrlFlags = 0, String strSeparator = null"},
    };
    DeclareMethods(ctx, &tracer, methods);
    // These are declared apart from the others because they are called without a parser: their
    // functions leave the `this` parameter unnamed and depend on the character argument alone.
    const PLMethodEntry staticMethods[] = {
        {u"isCharacterSpace", 1, 0, IsCharacterSpace, u"boolean", u"char c"},
        {u"isPunctuation", 1, 0, IsPunctuation, u"boolean", u"char c"},
        {u"isSpecialMark", 1, 0, IsSpecialMark, u"boolean", u"char c"},
    };
    DeclareStaticMethods(ctx, &tracer, staticMethods);
}

}  // namespace Pellion
