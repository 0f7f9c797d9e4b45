// Builds formed pages from arbitrary skin descriptions: the input is the
// package's "system.inf", packed with two small pictures. Every page and
// style it names is built (pages with their items, buttons by style id),
// its items painted and given an image by resource id, and the page stored
// and read back. Sizes,
// clip rectangles, item kinds, commands and paths from the description must
// never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/object/image_holder.h"
#include "graphics/object/saving_mapper.h"
#include "raster/paint/paint_context.h"
#include "runtime/tests/support/fuzz_input.h"
#include "runtime/xml/xml_document.h"
#include "sprite/skin/skin_manager.h"
#include "sprite/sprite_registration.h"
#include "sprite/tests/support/skin_package.h"
#include "sprite/widgets/sprite_button.h"
#include "sprite/widgets/sprite_formed.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"
#include "testing/memory_file.h"

namespace {

using namespace ZerovaGL;

constexpr u32 kMostIds = 16;

const std::vector<u8>& Picture(int which) {
    static const std::vector<u8> a = sprite_test::SolidPicture(8, 8, 0xFF204060);
    static const std::vector<u8> b = sprite_test::SolidPicture(16, 3, 0x80FFFFFF);
    return which == 0 ? a : b;
}

void Paint(ZGLSprite& sprite) {
    static ZGLImage screen;
    static const bool made = screen.CreateImage(64, 64, formatARGB, 32, 0, 1, 0) == NBX_SUCCESS;
    nbx_test::Check(made);
    ZGLPaintContext context;
    nbx_test::Check(context.AttachTargetImage(&screen, nullptr, nullptr) == NBX_SUCCESS);
    sprite.Paint(&context, nullptr, -1);
    static_cast<void>(context.Finish());
    static_cast<void>(context.DetachTargetImage());
}

// The ids of the description's pages and styles, as far as it parses.
void CollectIds(const std::uint8_t* data, std::size_t size, std::vector<SSystem::SString>& pages,
                std::vector<SSystem::SString>& styles) {
    SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
    if (!input)
        return;
    SSystem::SXMLDocument document;
    static_cast<void>(document.Read(input, &document));
    delete input;
    const SSystem::SXMLDocument* skin = document.GetChildByTag(u"skin");
    if (!skin)
        return;
    for (u32 i = 0; i < skin->GetChildCount() && pages.size() < kMostIds; ++i) {
        if (const SSystem::SString* id = skin->GetChildAt(i)->GetAttribute(u"id"))
            pages.push_back(*id);
    }
    if (const SSystem::SXMLDocument* list = skin->GetChildByTag(u"declare_style")) {
        for (u32 i = 0; i < list->GetChildCount() && styles.size() < kMostIds; ++i) {
            if (const SSystem::SString* id = list->GetChildAt(i)->GetAttribute(u"id"))
                styles.push_back(*id);
        }
    }
}

void Exercise(ZGLSkinManager& skin, ZGLSpriteFormed& page) {
    // Each item is painted on its own (the page's off-screen buffer adds
    // nothing the descriptions decide), then gets another picture by its
    // path; then the page makes a round trip through its stored form with
    // the skin named.
    for (u32 i = 0; i < page.GetChildCount() && i < kMostIds; ++i) {
        ZGLSprite* child = page.GetChildAt(i);
        if (!child)
            continue;
        Paint(*child);
        page.SetSpriteImage(child->GetID(), SSystem::SString(u"b:RECT(1,0,4,2)"));
    }
    ZGLObjectSavingMapper mapper;
    nbx_test::Check(mapper.AddObject(u"skin", &skin));
    ZGLObjectSavingMapperScope scope(&mapper);
    nbx_test::MemoryFile file;
    if (ZGLObject::SaveObject(&page, &file) != 0)
        return;
    file.SetPosition(0);
    std::unique_ptr<ZGLObject> back(ZGLObject::LoadObject(&file));
    auto* read = SSystem::DynamicCast<ZGLSpriteFormed>(back.get());
    nbx_test::Check(read != nullptr && read->GetSkinManager() == &skin);
}

}  // namespace

// What lives for the whole run is made before the first input, so that
// the leak check of an input sees only what that input allocated.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nbx_test::Check(nbx_test::RegisterLetterTestFont());
    nbx_test::Check(zglRegisterSpriteClasses() == NBX_SUCCESS);
    static_cast<void>(Picture(0));
    static_cast<void>(Picture(1));
    ZGLSprite warmUp;
    Paint(warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<u8> package =
        sprite_test::SkinPackage({{u"system.inf", std::vector<u8>(data, data + size)},
                                  {u"a.tvq", Picture(0)},
                                  {u"b.tvq", Picture(1)}});
    nbx_test::Check(!package.empty());
    nbx_test::MemoryFile file(package);
    ZGLSkinManager skin;
    if (skin.ReadSkinFile(&file, false) != 0)
        return 0;
    std::vector<SSystem::SString> pages, styles;
    CollectIds(data, size, pages, styles);
    for (const SSystem::SString& id : pages) {
        std::unique_ptr<ZGLSpriteFormed> page(skin.CreateFormedPage(id.GetText()));
        if (page) {
            nbx_test::Check(page->GetSkinManager() == &skin);
            Exercise(skin, *page);
            // Built again over itself: the old items go first.
            nbx_test::Check(skin.BuildFormedPage(page.get(), id.GetText()) == 0);
        }
    }
    for (const SSystem::SString& id : styles) {
        std::unique_ptr<ZGLSpriteButton> button(skin.CreateButton(id.GetText()));
        if (button)
            Paint(*button);
    }
    return 0;
}
