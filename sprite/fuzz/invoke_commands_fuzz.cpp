// Runs XML command texts from arbitrary bytes (one byte per UTF-16 unit, or
// after a leading 0xFF byte, little-endian UTF-16 pairs) on a sprite with a
// child: the result is 0 or 1, only the input flags the commands name
// change, and the same text run again changes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/string/string.h"
#include "sprite/core/sprite.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::ZGLSprite;

constexpr u64 kCommandFlags = ZGLSprite::uiNoKeyInput | ZGLSprite::uiNoWheel |
                              ZGLSprite::uiHitTransparency | ZGLSprite::uiModalFirst |
                              ZGLSprite::uiModalEnd;

std::u16string Text(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    if (size > 0 && data[0] == 0xFF) {
        for (std::size_t i = 1; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    } else {
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(static_cast<char16_t>(data[i]));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16))
        return 0;
    const std::u16string units = Text(data, size);
    const SSystem::SString text(units.c_str(), static_cast<int>(units.size()));
    ZGLSprite sprite;
    auto* child = new ZGLSprite;
    sprite.AddOwnedChild(child);
    constexpr u64 kOtherFlags = ZGLSprite::uiFocusable | ZGLSprite::uiDisabled | (u64{1} << 40);
    sprite.ModifyUIFlags(kOtherFlags, 0);

    const int result = sprite.InvokeCommands(text);
    nbx_test::Check(result == 0 || result == 1);
    const u64 after = sprite.GetUIFlags();
    nbx_test::Check((after & ~kCommandFlags) == kOtherFlags);
    nbx_test::Check(sprite.InvokeCommands(text) == result);
    nbx_test::Check(sprite.GetUIFlags() == after);
    nbx_test::Check(sprite.GetChildCount() == 1 && child->GetUIFlags() == 0);
    return 0;
}
