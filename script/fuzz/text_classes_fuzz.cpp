// StringParser and UsageMatcher on texts from outside: the first line is a
// usage, the rest the text. The usage is compiled, matched against the text
// and searched in it, the text is walked by tokens, terms, lines and number
// lists, and an attached string is given new texts in between: no crash,
// no hang, and every position stays within its text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "script/builtins/array.h"
#include "script/builtins/string.h"
#include "script/builtins/text/string_parser_object.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "testing/fuzz_check.h"

namespace {

Pellion::PLVirtualMachine* TextMachine() {
    struct Shared {
        Pellion::PLVirtualMachine machine;
        Shared() {
            nbx_test::Check(SSystem::InitializeRuntime());
            machine.Initialize(0x02);
        }
        ~Shared() { machine.Terminate(); }
    };
    static Shared shared;
    return &shared.machine;
}

std::u16string Decode(const char* bytes, std::size_t size) {
    std::u16string text(size + 1, u'\0');
    const int n =
        nbxUTF8ToUTF16(bytes, static_cast<int>(size), text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Calls a member and drops its result and any exception it raised.
void Call(Pellion::PLContext* ctx, Pellion::PLObject* object, const char16_t* name,
          Pellion::PLObject** args, u32 count) {
    ctx->ReleaseObject(ctx->CallMethod(object, name, args, count, false, nullptr));
    ctx->ClearException();
}

void CheckWithin(Pellion::PLStringParser* parser) {
    SSystem::SStringParser& p = parser->Parser();
    nbx_test::Check(p.GetPosition() <= p.GetParsedLength());
    nbx_test::Check(p.GetMark() <= p.GetParsedLength());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pellion::PLVirtualMachine* machine = TextMachine();
    Pellion::PLContext* ctx = machine->GetMainContext();
    const char* bytes = reinterpret_cast<const char*>(data);
    std::size_t split = 0;
    while (split < size && bytes[split] != '\n')
        ++split;
    const std::u16string usage = Decode(bytes, split);
    const std::u16string text =
        split < size ? Decode(bytes + split + 1, size - split - 1) : std::u16string();

    Pellion::PLObject* usageText = ctx->NewString(SSystem::SString(usage.c_str()));
    auto* subject = static_cast<Pellion::PLString*>(ctx->NewString(SSystem::SString(text.c_str())));
    Pellion::PLObject* matcher = ctx->NewObjectOfClass(u"UsageMatcher");
    Pellion::PLObject* parserObject = ctx->NewObjectOfClass(u"StringParser");
    Pellion::PLObject* numbers = ctx->NewArray(8, ctx->GetCachedClass(Pellion::kCacheLong));
    auto* parser = static_cast<Pellion::PLStringParser*>(
        parserObject->DynamicCast(&Pellion::PLStringParser::classInfo));
    nbx_test::Check(matcher && parser && numbers);

    Call(ctx, matcher, u"setUsage", &usageText, 1);
    Pellion::PLObject* parseArgs[2] = {subject, numbers};
    Call(ctx, matcher, u"parse", parseArgs, 2);
    Pellion::PLObject* subjectObject = subject;
    Call(ctx, parserObject, u"attachString", &subjectObject, 1);
    for (int mode = 4; mode <= 6; ++mode) {
        Pellion::PLObject* findArgs[2] = {parserObject, ctx->NewInteger(mode, 7)};
        Call(ctx, matcher, u"find", findArgs, 2);
        ctx->ReleaseObject(findArgs[1]);
        CheckWithin(parser);
    }
    Pellion::PLObject* nextArgs[2] = {parserObject, numbers};
    Call(ctx, matcher, u"parseNext", nextArgs, 2);
    CheckWithin(parser);

    // Walk the text; every step either moves on or ends the walk.
    Pellion::PLObject* closers = ctx->NewString(u")];");
    Pellion::PLObject* count = ctx->NewInteger(static_cast<i64>(text.size() % 7) - 1, 7);
    Pellion::PLObject* listArgs[2] = {numbers, count};
    const char16_t* steps[] = {u"getToken", u"getExpressionTerm", u"getStringTerm", u"getLine"};
    for (u32 round = 0; round < 4 * text.size() + 4; ++round) {
        const u32 before = parser->Parser().GetPosition();
        if (round == 3) {
            // The attached string takes a new (shorter) text under the parser.
            subject->SetText(SSystem::SString(text.substr(0, text.size() / 2).c_str()));
        }
        if (round % 5 == 4)
            Call(ctx, parserObject, u"parseIntegerArray", listArgs, 2);
        else if (round % 5 == 3)
            Call(ctx, parserObject, u"getExpression", &closers, 1);
        else
            Call(ctx, parserObject, steps[round % 4], nullptr, 0);
        CheckWithin(parser);
        if (parser->Parser().GetPosition() >= parser->Parser().GetParsedLength() &&
            before == parser->Parser().GetPosition())
            break;
    }
    for (Pellion::PLObject* o : {count, closers, numbers, parserObject, matcher,
                                 static_cast<Pellion::PLObject*>(subject), usageText})
        ctx->ReleaseObject(o);
    return 0;
}
