// A reader of dialog templates (the standard and the extended form) for the
// tests that check dialog templates control by control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nbx_test {

struct DialogItem {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::uint16_t classOrdinal = 0;  // 0x80 button, 0x82 static; 0 when named
    std::u16string className;        // when named
    std::u16string text;
    std::uint16_t textOrdinal = 0;  // an icon's resource number
};

struct DialogTemplate {
    bool extended = false;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::u16string caption;
    int pointSize = 0;
    int weight = 0;  // extended form only, as are italic and the character set
    int italic = 0;
    int characterSet = 0;
    std::u16string face;
    std::vector<DialogItem> items;
};

// False when the bytes end early.
bool ParseDialogTemplate(const std::uint8_t* bytes, std::size_t size, DialogTemplate& out);

}  // namespace nbx_test
