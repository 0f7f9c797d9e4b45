// Object elements from outside: whatever is restored writes XML that
// restores to a value writing the same XML again (after one more round,
// since reals are written in fixed point); no crash, no hang, no huge
// allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/encoding/encoding.h"
#include "runtime/object/runtime_startup.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/fuzz_machine.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// The value of the first element of the text, or null.
Pellion::PLObject* Read(Pellion::PLContext* ctx, const SSystem::SString& text) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(text);
    SSystem::STagSortArray<SSystem::SString> entities;
    (void)document.ReadContents(parser, entities, &document);
    for (u32 i = 0; i < document.GetChildCount(); ++i) {
        SSystem::SXMLDocument* child = document.GetChildAt(i);
        if (child->GetKind() == SSystem::SXMLDocument::typeElement)
            return Pellion::PLObject::ReadFromXML(ctx, child);
    }
    return nullptr;
}

SSystem::SString Write(Pellion::PLContext* ctx, Pellion::PLObject* value) {
    SSystem::SXMLDocument* element = Pellion::PLObject::WriteToXML(value, ctx);
    Check(element != nullptr);
    SSystem::SString text;
    (void)element->ToString(text);
    delete element;
    return text;
}

// Writes the value's XML, releases the value and restores the text.
Pellion::PLObject* Round(Pellion::PLContext* ctx, Pellion::PLObject* value,
                         SSystem::SString& text) {
    text = Write(ctx, value);
    ctx->ReleaseObject(value);
    return Read(ctx, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pellion::PLContext* ctx = script_test::SharedFuzzMachine()->GetMainContext();
    std::u16string wide(size + 1, u'\0');
    const int n = nbxUTF8ToUTF16(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                 wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<size_t>(n) : 0);
    Pellion::PLObject* value = Read(ctx, SSystem::SString(wide.c_str()));
    ctx->ClearException();  // constructing a restored class may raise
    if (!value)
        return 0;
    SSystem::SString first, second, third;
    value = Round(ctx, value, first);
    Check(value != nullptr || first == SSystem::SString(u"<null/>\r\n"));
    value = Round(ctx, value, second);
    value = Round(ctx, value, third);
    Check(second == third);
    ctx->ReleaseObject(value);
    Check(!ctx->HasPendingException());
    return 0;
}
