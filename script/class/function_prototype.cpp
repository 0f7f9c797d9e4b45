// PLFunctionPrototype: one overload's parameters, return class and body.
#include "script/class/function_prototype.h"

#include "runtime/parse/parser_error.h"
#include "runtime/parse/string_parser.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/core/nesting_guard.h"
#include "script/parse/code.h"
#include "script/parse/code_stream.h"

// Describes one overload: its parameters as parallel lists of types, names and defaults, plus
// return class, flags, scope and body. ParseParameterText turns text into a code stream for
// ParseParameters, which fills the lists through AddParameter, and FormatParameters writes them
// back as text. Equals decides whether a redeclaration replaces an overload, and Accepts whether a
// call may use it. The prototype holds references to its defaults and its scope, while the body
// form is published atomically so that threads may race to supply it.
PL_IMPLEMENT_CLASS(PLFunctionPrototype, NBXObject);

namespace Pellion {

namespace {

// Errors of a parameter list carry no position: an empty cursor.
void Report(SSystem::SParserErrorInterface* errors, const char16_t* message) {
    // Without an error sink the message is dropped; the caller still learns of the failure from
    // the return code.
    if (!errors)
        return;
    SSystem::SStringParser empty;
    errors->OutputError(&empty, message);
}

// The parameter list's text form of a string default.
void AppendQuoted(SSystem::SString& out, const SSystem::SString& text) {
    // The letters line up with the codes 7 to 13: a line feed is 10, so index 3 gives 'n'.
    static const char16_t kLetters[] = u"abtnvfr";
    static const char16_t kHex[] = u"0123456789abcdef";
    out += u"\"";
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetText()[i];
        // Room for the longest form, four units such as \x1b, and the terminating zero that the
        // append below relies on.
        char16_t piece[5] = {c, 0, 0, 0, 0};
        if (c >= 7 && c <= 13) {
            piece[0] = u'\\';
            piece[1] = kLetters[c - 7];
        } else if (c == 0) {
            // A zero unit needs its own escape, because piece would otherwise be an empty string
            // and the character would vanish.
            piece[0] = u'\\';
            piece[1] = u'0';
        } else if (c < 32) {
            piece[0] = u'\\';
            piece[1] = u'x';
            // The two hex digits are the high and low four bits: 27 gives 1 and 11, hence \x1b.
            piece[2] = kHex[c >> 4];
            piece[3] = kHex[c & 15];
        }
        out += piece;
    }
    out += u"\"";
}

}  // namespace

std::atomic<u32> PLFunctionPrototype::sSuperseded{0};

void PLFunctionPrototype::Supersede() {
    // The exchange returns the earlier state, so a repeated call leaves here and a prototype is
    // counted once.
    if (superseded_.exchange(true, std::memory_order_relaxed))
        return;
    sSuperseded.fetch_add(1, std::memory_order_relaxed);
    PLNestingGuard::AskBeforeEveryDirectCall();
}

// The copy still points to the source's function until SetFunction is called, as the copying
// constructor of PLFunctionObject does. The body pointer is shared, but a published body form and
// the superseded mark are not taken over.
PLFunctionPrototype::PLFunctionPrototype(const PLFunctionPrototype& source)
    : NBXObject(),
      flags_(source.flags_),
      types_(source.types_),
      defaults_(source.defaults_),
      returnClass_(source.returnClass_),
      scope_(source.scope_),
      body_(source.body_),
      native_(source.native_),
      nativeData_(source.nativeData_),
      function_(source.function_),
      ownerClass_(source.ownerClass_) {
    codePosition_[0] = source.codePosition_[0];
    codePosition_[1] = source.codePosition_[1];
    // The name list owns its strings and deletes them, so the copy needs strings of its own.
    for (u32 i = 0; i < source.names_.GetLength(); ++i)
        NBX_IGNORE_STATUS(
            names_.Add(new SSystem::SString(*source.names_[i])),
            "without memory the copy has fewer names; parameters are found by position");
    for (u32 i = 0; i < defaults_.GetLength(); ++i)
        PLObject::AddRef(defaults_[i]);
    PLObject::AddRef(scope_);
}

PLFunctionPrototype::~PLFunctionPrototype() {
    delete bodyForm_.load(std::memory_order_acquire);
    // A running call may be using the scope through this prototype's reference, so it is kept
    // before that reference is released.
    if (scope_)
        PLContext::KeepBorrowedScope(scope_);
    PLObject::Release(scope_);
    for (u32 i = 0; i < defaults_.GetLength(); ++i)
        PLObject::Release(defaults_[i]);
}

// Takes ownership of the form and returns the one to use, so the caller must go on with the
// result. If two threads publish at once, the first form stays; the second is deleted and its
// caller gets the first.
PLBodyForm* PLFunctionPrototype::PublishBodyForm(PLBodyForm* form) {
    PLBodyForm* expected = nullptr;
    if (bodyForm_.compare_exchange_strong(expected, form, std::memory_order_acq_rel))
        return form;
    delete form;
    // The failed exchange has stored the winning form in expected.
    return expected;
}

// True for a function of a class unless its function object is marked static; with no function
// object it counts as non-static.
bool PLFunctionPrototype::TakesThis() const {
    return ownerClass_ && !(function_ && (function_->GetAttributes() & kAttributeStatic));
}

bool PLFunctionPrototype::CompiledCodeTakesThis(PLObject* thisObject) const {
    // Compiled code of a function of no class keeps no `this` word: the
    // current `this` it hands its callees is the one it inherited.
    if (!ownerClass_)
        return !thisObject;
    // A static function ignores `this`, so whatever is passed will do.
    if (!TakesThis())
        return true;
    if (!thisObject)
        return false;
    PLClass* cls = thisObject->GetOwnClass();
    if (cls == ownerClass_)
        return true;
    // Other owners (structures) convert `this` their own way.
    if (ownerClass_->GetClassInfo() != &PLClass::classInfo)
        return true;
    // An object of a derived class is accepted for a base class owner; an unrelated object, or one
    // without a class, is not.
    return cls && cls->IsKindOfClass(ownerClass_);
}

void PLFunctionPrototype::SetBody(PLParenthesis* body) {
    body_ = body;
    MarkFunctionCodeOf(body);
}

// Takes over the caller's reference: the new scope is stored without AddRef, while the old one is
// released. Null drops the scope.
void PLFunctionPrototype::SetScope(PLNamespace* scope) {
    PLNamespace* old = scope_;
    scope_ = scope;
    // A call running on this thread may hold the old scope through this
    // prototype's reference alone.
    if (old)
        PLContext::KeepBorrowedScope(old);
    PLObject::Release(old);
}

void PLFunctionPrototype::ResetParameters() {
    // The list holds bare pointers, so the references must be given back before it is emptied.
    for (u32 i = 0; i < defaults_.GetLength(); ++i)
        PLObject::Release(defaults_[i]);
    defaults_.RemoveAll();
    types_.RemoveAll();
    names_.RemoveAll();
}

void PLFunctionPrototype::AddParameter(PLClass* type, PLName name) {
    auto* copy = new SSystem::SString(name.data(), static_cast<int>(name.size()));
    if (names_.Add(copy) < 0)
        return;  // the array deleted the copy
    // The three lists stay the same length: a parameter is added to all or
    // to none.
    const u32 last = names_.GetLength() - 1;
    if (types_.Add(type) < 0) {
        names_.RemoveAt(last);
    } else if (defaults_.Add(nullptr) < 0) {
        names_.RemoveAt(last);
        types_.RemoveAt(last);
    }
}

// Returns 0 on success and 1 on a format error; parameters added before the error stay in the
// lists.
int PLFunctionPrototype::ParseParameters(PLContext* ctx, PLCodeStream& stream,
                                         SSystem::SParserErrorInterface* errors) {
    ResetParameters();
    // The keyword stands for an empty list and must be alone.
    if (stream.MatchKeyword(kKeywordVoid)) {
        if (!stream.AtEnd()) {
            Report(errors, u"void 指定の書式が不正です");
            return 1;
        }
        return 0;
    }
    while (!stream.AtEnd()) {
        if (stream.MatchSymbol(u"...")) {
            flags_ |= kFlagVariadic;
            if (!stream.AtEnd()) {
                Report(errors, u"引数が ... で終わっていません");
                return 1;
            }
            return 0;
        }
        PLClass* type = ctx->ParseType(stream);
        PLCode* name = stream.MatchSymbol(nullptr);
        if (!name) {
            Report(errors, u"引数名が指定されていません");
            return 1;
        }
        PLObject* defaultValue = nullptr;
        if (stream.MatchOperator(kOpAssign)) {
            defaultValue = ctx->Evaluate(stream, 1);
            // A default that throws is reported but does not end the parse: the parameter is added
            // without a default.
            if (ctx->HasPendingException()) {
                ctx->ReleaseObject(defaultValue);
                defaultValue = nullptr;
                ctx->ReportException(errors);
            }
        }
        // This check comes before the parameter is added, so on failure the evaluated default
        // belongs to no list and has to be released here.
        if (!stream.AtEnd() && !stream.MatchOperator(kOpComma)) {
            ctx->ReleaseObject(defaultValue);
            Report(errors, u"引数が ',' で区切られていません");
            return 1;
        }
        AddParameter(type, NameOf(static_cast<PLCodeSymbol*>(name)->GetName()));
        const u32 last = defaults_.GetLength();
        if (last && last == names_.GetLength()) {
            PLObject::Release(defaults_[last - 1]);
            // The list takes over the reference from Evaluate, replacing the null that
            // AddParameter put there.
            defaults_[last - 1] = defaultValue;
        } else {
            PLObject::Release(defaultValue);
        }
    }
    return 0;
}

int PLFunctionPrototype::ParseParameterText(PLContext* ctx, const char16_t* text,
                                            SSystem::SParserErrorInterface* errors) {
    ResetParameters();
    if (!text)
        return 0;
    PLMachineServices* machine = ctx->GetMachine();
    // The machine's parse context, if there is one, loads the text, but default values are still
    // evaluated in the caller's context.
    PLContext* parseContext =
        machine && machine->GetParseContext() ? machine->GetParseContext() : ctx;
    PLScript script;
    SSystem::SParserErrorInterface silent;
    NBX_IGNORE_STATUS(
        script.LoadText(parseContext, SSystem::SString(text), errors ? errors : &silent),
        "syntax errors go to errors; the parameters parsed are kept");
    PLCodeStream stream(&script);
    return ParseParameters(ctx, stream, errors);
}

// Compares the parameter types by identity, their count and the variadic flag. Names, defaults and
// return class do not count, so "int a" and "int b = 1" are the same signature.
bool PLFunctionPrototype::Equals(const PLFunctionPrototype& other) const {
    if (GetParameterCount() != other.GetParameterCount() || IsVariadic() != other.IsVariadic())
        return false;
    for (u32 i = 0; i < GetParameterCount(); ++i) {
        if (GetParameterType(i) != other.GetParameterType(i))
            return false;
    }
    return true;
}

bool PLFunctionPrototype::Accepts(PLObject** arguments, u32 count) const {
    const u32 parameters = GetParameterCount();
    if (count > parameters && !IsVariadic())
        return false;
    // Parameters without an argument need a default: with three parameters and one argument, those
    // at index 1 and 2 are checked.
    for (u32 i = count; i < parameters; ++i) {
        if (!GetDefaultValue(i))
            return false;
    }
    // Such a function skips the type test below, but the count and default rules above still apply
    // to it.
    if (ChecksOwnArguments())
        return true;
    // Both bounds matter: omitted parameters have no argument to test, and extra variadic
    // arguments have no type. A parameter without a type takes any argument.
    for (u32 i = 0; i < count && i < parameters; ++i) {
        PLClass* type = GetParameterType(i);
        if (type && !type->CanAssign(arguments[i], PLClass::kConvertImplicit))
            return false;
    }
    return true;
}

// Replaces the content of out and returns it, so that a caller can append the result directly.
SSystem::SString& PLFunctionPrototype::FormatParameters(SSystem::SString& out) const {
    out = u"";
    for (u32 i = 0; i < GetParameterCount(); ++i) {
        if (i)
            out += u", ";
        if (PLClass* type = GetParameterType(i)) {
            out += type->GetFullName();
            out += u" ";
        }
        out += *names_[i];
        PLObject* value = GetDefaultValue(i);
        SSystem::SString text;
        // A default that gives no text is left out, and the parameter then reads as if it had
        // none.
        if (value && value->ToString(text)) {
            out += u" = ";
            if (value->GetTypeCode() == kTypeString)
                AppendQuoted(out, text);
            else
                out += text;
        }
    }
    // One int parameter a gives "int a, ...", and no parameters give just "...".
    if (IsVariadic())
        out += GetParameterCount() ? u", ..." : u"...";
    return out;
}

}  // namespace Pellion
