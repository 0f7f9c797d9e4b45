// The UsageMatcher value: compiling usages, and the value operations (text,
// dump, clear, copy, assignment).
#include "script/builtins/text/usage_matcher_object.h"

#include "runtime/parse/parser_error.h"
#include "script/core/context.h"

// Pairs a compiled pattern with the text it came from. Compile is the one way a usage gets in;
// CompileOrRaise, Instantiate and Assign all pass through it. The text serves as the value's
// printable form and as the source for copies.
PL_IMPLEMENT_CLASS(PLUsageMatcher, PLObject);

namespace Pellion {

bool PLUsageMatcher::Compile(const SSystem::SString& usage,
                             SSystem::SParserErrorInterface* errors) {
    if (matcher_.SetUsage(usage.GetText(), errors) != 0)
        return false;
    // Stored only after success, so a rejected usage never becomes the text.
    usage_ = usage;
    return true;
}

void PLUsageMatcher::CompileOrRaise(PLContext* ctx, const SSystem::SString& usage) {
    SSystem::SParserErrorLogger errors;
    if (Compile(usage, &errors))
        return;
    const SSystem::SParserErrorLogger::ErrorEntry* first = errors.GetError(0);
    // Raises even when nothing was recorded, then with an empty message.
    ctx->RaiseError(first ? first->message : SSystem::SString(u""));
}

bool PLUsageMatcher::ToString(SSystem::SString& out) {
    out = usage_;
    return true;
}

void PLUsageMatcher::Dump(SSystem::SFileInterface* stream, int, const SSystem::SString&) {
    if (!stream)
        return;
    SSystem::SString text(u"usage \"");
    text += usage_;
    text += u"\"";
    WriteDumpText(stream, text);
}

void PLUsageMatcher::Reset(PLContext*) {
    matcher_.ClearUsage();
    // Cleared together with the pattern, or a later Instantiate would compile the old usage again.
    usage_ = u"";
    SetAttributes(0);
}

PLObject* PLUsageMatcher::Instantiate(PLContext*) {
    auto* copy = new PLUsageMatcher(GetOwnClass());
    // The copy gets its own pattern by compiling the text anew; an empty text needs no compiling.
    if (usage_.GetLength()) {
        SSystem::SParserErrorInterface silent;
        NBX_IGNORE_STATUS(copy->Compile(usage_, &silent),
                          "the pattern compiled for the original; errors repeat nothing new");
    }
    return copy;
}

PLObject* PLUsageMatcher::Assign(PLContext* ctx, PLObject* value) {
    PLObject* target = value ? value->Dereference() : nullptr;
    SSystem::SString usage;
    // Takes whatever has a text form; another UsageMatcher gives its usage.
    if (!target || !target->ToString(usage)) {
        ctx->RaiseError(u"文字列へ変換できません");
        return nullptr;
    }
    CompileOrRaise(ctx, usage);
    // The returned object carries a reference for the caller.
    AddRef();
    return this;
}

}  // namespace Pellion
