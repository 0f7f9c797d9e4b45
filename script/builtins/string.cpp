// String values and the String class object.
#include "script/builtins/string.h"

#include "runtime/file/stream.h"
#include "runtime/string/text_encoding.h"
#include "script/builtins/array.h"
#include "script/class/function_object.h"
#include "script/core/context.h"

// Implements text values and the class object that constructs and converts them. The operators ask
// the other operand for its text or its integer, build the result in a local string and return it
// as a new object, whereas Assign and Reset change the object in place. The growing operators test
// the length limit before they build anything. The ordering operators share OrderWith, which rests
// on CompareScriptStrings. An operand that gives no text makes Add return null and an ordering
// comparison false.
PL_IMPLEMENT_CLASS(PLString, PLObject);
PL_IMPLEMENT_CLASS(PLStringClass, PLClass);

namespace Pellion {

namespace {

// Texts longer than this are refused with an exception, not an abort.
void RaiseTooLong(PLContext* ctx) {
    ctx->RaiseError(u"文字列が長すぎます");
}

}  // namespace

int CompareScriptStrings(const SSystem::SString& a, const SSystem::SString& b) {
    // Length decides before content, so this is no dictionary order: "b" sorts before "aa", and
    // "9" before "10". Units are compared only between texts of equal length.
    if (a.GetLength() != b.GetLength())
        return a.GetLength() < b.GetLength() ? -1 : 1;
    const char16_t* x = a.GetText();
    const char16_t* y = b.GetText();
    for (u32 i = 0; i < a.GetLength(); ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return 0;
}

PLObject* PLString::IsInstanceOfName(PLName name) {
    return name == PLName(u"String") ? this : nullptr;
}

namespace {

// Whether the decimal parse of the text reads a digit: its first unit past
// blanks (units up to U+0020) and one sign is a decimal digit.
bool ReadsADigit(const SSystem::SString& text) {
    // Only one sign is passed over, while blanks are skipped on either side of it. " -12" and "-
    // 5" reach a digit and give true; "--1" stops at the second sign and gives false.
    bool sawSign = false;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const char16_t unit = text.GetText()[i];
        if (unit <= 0x20)
            continue;
        if (!sawSign && (unit == u'-' || unit == u'+')) {
            sawSign = true;
            continue;
        }
        return unit >= u'0' && unit <= u'9';
    }
    return false;
}

}  // namespace

// The digits up to the first unit that is none; a text without digits
// reads as 0 (the parse alone would give the most negative value).
bool PLString::GetInteger(i64& out) {
    bool error = false;
    out = text_.ParseInteger(10, true, &error);
    // An error alone does not clear the result: where a digit was read, the parsed value stands.
    // True is returned in either case, so a caller cannot tell "abc" from "0".
    if (error && !ReadsADigit(text_))
        out = 0;
    return true;
}

bool PLString::GetNumber(double& out) {
    out = text_.ParseReal();
    return true;
}

bool PLString::ToString(SSystem::SString& out) {
    out = text_;
    return true;
}

bool PLString::Equals(PLObject* other) {
    SSystem::SString text;
    // The other side is compared by its text, so an object of another type is equal when its text
    // matches. Null, or an object without a text, is not equal.
    return other && other->ToString(text) && text.IsEqual(text_);
}

void PLString::Dump(SSystem::SFileInterface* stream, int, const SSystem::SString&) {
    if (!stream)
        return;
    SSystem::SString quoted(u"\"");
    quoted += text_;
    quoted += u"\"";
    PLObject::WriteDumpText(stream, quoted);
}

void PLString::Reset(PLContext*) {
    text_.RemoveAll();
    // The attributes go along with the text, so an object that is used again carries over neither.
    SetAttributes(0);
}

PLObject* PLString::Instantiate(PLContext* ctx) {
    return ctx->NewString(text_);
}

PLObject* PLString::UnaryPlus(PLContext* ctx) {
    return ctx->NewString(text_);
}

PLObject* PLString::Negate(PLContext* ctx) {
    SSystem::SString reversed(text_);
    reversed.Reverse();
    return ctx->NewString(reversed);
}

PLObject* PLString::Multiply(PLContext* ctx, PLObject* other) {
    i64 n = 0;
    if (!other || !other->GetInteger(n))
        return nullptr;
    // The magnitude is formed in unsigned arithmetic because the most negative i64 has no positive
    // counterpart; negating it as a signed value would overflow.
    const u64 times = n < 0 ? u64{0} - static_cast<u64>(n) : static_cast<u64>(n);
    // The count is tested on its own first, which keeps the product within 64 bits. With a text of
    // 3 units, 5592405 repeats give 16777215 units and pass, while 5592406 give 16777218 and are
    // refused. Zero skips the test.
    if (times &&
        (times > kMaxScriptStringLength || times * text_.GetLength() > kMaxScriptStringLength)) {
        RaiseTooLong(ctx);
        return nullptr;
    }
    SSystem::SString repeated(text_);
    // The limit above has brought the count down to at most 2 to the power of 24, so it fits an
    // int. The sign is put back because Repeat is to see it.
    if (!repeated.Repeat(n < 0 ? -static_cast<int>(times) : static_cast<int>(times))) {
        RaiseTooLong(ctx);
        return nullptr;
    }
    return ctx->NewString(repeated);
}

PLObject* PLString::Add(PLContext* ctx, PLObject* other) {
    SSystem::SString tail;
    if (!other || !other->ToString(tail))
        return nullptr;
    // Widened to 64 bits so that the sum of two 32-bit lengths cannot wrap around and slip under
    // the limit. A result of exactly kMaxScriptStringLength units is still allowed.
    if (u64{text_.GetLength()} + tail.GetLength() > kMaxScriptStringLength) {
        RaiseTooLong(ctx);
        return nullptr;
    }
    SSystem::SString joined(text_);
    if (!joined.Append(tail)) {
        RaiseTooLong(ctx);
        return nullptr;
    }
    return ctx->NewString(joined);
}

bool PLString::OrderWith(PLObject* other, int& order) {
    SSystem::SString text;
    if (!other || !other->ToString(text))
        return false;
    order = CompareScriptStrings(text_, text);
    return true;
}

PLObject* PLString::IsEqual(PLContext* ctx, PLObject* other) {
    SSystem::SString text;
    // A pointer that leads to nothing is unequal before its text is asked for, so no text it might
    // give can match.
    const bool equal =
        other && other->Dereference() && other->ToString(text) && text.IsEqual(text_);
    return ctx->NewBoolean(equal);
}

PLObject* PLString::IsNotEqual(PLContext* ctx, PLObject* other) {
    SSystem::SString text;
    if (!other || !other->ToString(text))
        return ctx->NewBoolean(true);
    return ctx->NewBoolean(text_.NotEquals(text));
}

PLObject* PLString::IsGreaterOrEqual(PLContext* ctx, PLObject* other) {
    int order = 0;
    // An operand without a text makes this false, and the other three ordering operators as well.
    // So a false "less" does not imply a true "greater or equal".
    return ctx->NewBoolean(OrderWith(other, order) && order >= 0);
}
PLObject* PLString::IsGreater(PLContext* ctx, PLObject* other) {
    int order = 0;
    return ctx->NewBoolean(OrderWith(other, order) && order > 0);
}
PLObject* PLString::IsLessOrEqual(PLContext* ctx, PLObject* other) {
    int order = 0;
    return ctx->NewBoolean(OrderWith(other, order) && order <= 0);
}
PLObject* PLString::IsLess(PLContext* ctx, PLObject* other) {
    int order = 0;
    return ctx->NewBoolean(OrderWith(other, order) && order < 0);
}

PLObject* PLString::Assign(PLContext* ctx, PLObject* value) {
    // The text is written straight into this object, so everyone who holds it sees the new value.
    if (!value || !value->ToString(text_)) {
        ctx->RaiseError(u"文字列へ変換できません");
        return nullptr;
    }
    // The result is this very object, so it gets a reference for the caller, just as the other
    // operators return a new object.
    AddRef();
    return this;
}

// ---- the class object ----

PLObject* PLStringClass::Construct(PLContext* ctx, PLObject* arguments) {
    const u32 count = arguments ? arguments->GetElementCount() : 0;
    // Decided before the constructor is looked up, so no script constructor runs for a String made
    // without arguments.
    if (count == 0)
        return ctx->NewString(u"");
    if (PLFunctionObject* init = GetConstructor()) {
        PLObject* made = ctx->NewString(u"");
        bool matched = false;
        PLObject* result = ctx->CallWithArray(init, made, arguments, false, &matched);
        if (!matched)
            ctx->RaiseError(u"構築関数の呼び出しで引数がプロトタイプに一致しません");
        // A constructor that returns an object replaces the prepared string, which is then
        // released. One that returns null, as InitFromUnits does, has filled the prepared string
        // in place, and that string is the result.
        if (result) {
            ctx->ReleaseObject(made);
            return result;
        }
        return made;
    }
    if (count > 1) {
        SSystem::SString message(GetName());
        message += u" の構築引数が多すぎます";
        ctx->RaiseError(message);
        return nullptr;
    }
    PLObject* argument = arguments->GetElementAt(ctx, 0);
    SSystem::SString text;
    const bool ok = argument && argument->ToString(text);
    // Released as soon as the text has been copied and before the outcome is tested, so that the
    // error path gives the element back too.
    ctx->ReleaseObject(argument);
    if (!ok) {
        SSystem::SString message(GetName());
        message += u" の初期値が不正です";
        ctx->RaiseError(message);
        return nullptr;
    }
    return ctx->NewString(text);
}

bool PLStringClass::CanAssign(PLObject* value, u32 mode) {
    // This promises only that a conversion may be tried: ConvertValue still returns null for a
    // value that has no text.
    if (mode == kConvertExplicit)
        return true;
    return PLClass::CanAssign(value, mode);
}

PLObject* PLStringClass::ConvertValue(PLContext* ctx, PLObject* value, u32 mode) {
    if (mode != kConvertExplicit)
        return PLClass::ConvertValue(ctx, value, mode);
    // Must come before the ToString call, since value itself can be null. An explicit conversion
    // thus turns null into a text of four letters, not an empty one.
    if (!value || !value->Dereference())
        return ctx->NewString(u"null");
    SSystem::SString text;
    return value->ToString(text) ? ctx->NewString(text) : nullptr;
}

}  // namespace Pellion
