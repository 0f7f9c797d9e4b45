// Reads skin packages from arbitrary bytes, loading at once and on
// demand: every declared resource, style and clip text is asked for, and
// a package that fails leaves the manager empty.
#include <cstddef>
#include <cstdint>

#include "runtime/tests/support/fuzz_input.h"
#include "sprite/skin/skin_manager.h"
#include "testing/fuzz_check.h"

namespace {

void Exercise(ZerovaGL::ZGLSkinManager& skin) {
    for (const char16_t* id : {u"pic", u"snd", u"broken", u"a", u"b"}) {
        (void)skin.GetImage(id);
        (void)skin.GetSound(id);
        (void)skin.GetStyle(id);
        (void)skin.GetPage(id);
    }
    for (const char16_t* text : {u"pic", u"pic:RECT(1,2,3,4)", u"pic:RECT(0,0,0,16)", u"snd"}) {
        ZerovaGL::ZGLImageClip clip;
        (void)skin.ParseImageClip(&clip, text);
    }
    skin.CleanupResource();
    (void)skin.GetImage(u"pic");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (bool staticResources : {false, true}) {
        SSystem::SByteBuffer* input = nbx_test::NewFuzzInputFile(data, size);
        if (!input)
            return 0;
        ZerovaGL::ZGLSkinManager skin;
        const int result = skin.ReadSkinFile(input, staticResources);
        delete input;
        if (result != 0)
            nbx_test::Check(skin.GetResourceCount() == 0 && skin.GetDeclarationCount() == 0 &&
                            skin.GetStyleCount() == 0 && skin.GetPageCount() == 0);
        Exercise(skin);
        skin.RemoveSkinResource();
    }
    return 0;
}
