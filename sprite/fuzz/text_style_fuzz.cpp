// Reads text styles from arbitrary XML and renders a short text with each:
// every style reads, stores and loads again to the same bytes, and
// rendering ends with an image or none.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graphics/object/image_holder.h"
#include "runtime/memory/smart_buffer.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"
#include "sprite/text/sprite_text.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = nbx_test::RegisterLetterTestFont();
    nbx_test::Check(registered);
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return 0;
    SSystem::SXMLDocument document;
    (void)document.Read(input, &document);
    delete input;
    using Style = ZerovaGL::ZGLSpriteText::TextStyle;
    for (u32 i = 0; i < document.GetChildCount(); ++i) {
        const SSystem::SXMLDocument* element = document.GetChildAt(i);
        Style style;
        style.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
        ZerovaGL::ZGLSpriteText::ReadTextStyle(&style, element);
        u8 block[Style::kStoredSize], again[Style::kStoredSize];
        style.Store(block);
        Style back;
        back.Load(block);
        back.Store(again);
        nbx_test::Check(std::memcmp(block, again, sizeof block) == 0);
        ZerovaGL::ZGLLetteringContext::Point origin;
        delete ZerovaGL::ZGLSpriteText::RenderText(&origin, style, u"Ab\tあ」。-\nz");
    }
    return 0;
}
