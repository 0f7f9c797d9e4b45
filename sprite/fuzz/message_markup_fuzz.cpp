// Adds arbitrary markup to a message sprite with a small writable area,
// a skin without pictures and every kind of decoration, then runs its
// clock, paints it, moves over its links and stores and reloads it:
// nothing may crash, hang, or grow without limit.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "raster/tests/support/recording_painter.h"
#include "runtime/memory/smart_buffer.h"
#include "sprite/message/sprite_message.h"
#include "testing/fuzz_check.h"
#include "testing/letter_test_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = nbx_test::RegisterLetterTestFont();
    nbx_test::Check(registered);
    if (size > 4096)
        return 0;
    SSystem::SString text;
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = data[i] >= 0x80 ? static_cast<char16_t>(0x3000 + data[i]) : data[i];
        text += SSystem::SString(&unit, 1);
    }
    ZerovaGL::ZGLSpriteMessage message;
    ZerovaGL::ZGLSpriteText::TextStyle style;
    style.font.strFace = SSystem::SString(nbx_test::kLetterTestFace);
    style.context.rectWritable = {0, 0, 159, 95};
    style.decoration = {3, 0xFFFFFFFF, 1, 0xFF0000FF, 0x80000000, {2, 2}};
    message.SetTextStyle(style);
    ZerovaGL::ZGLSkinManager skin;
    message.AttachSkin(&skin);
    ZerovaGL::ZGLSpriteMessage::ViewActionStyle action;
    action.msecPerChar = 20;
    action.msecFade = 60;
    action.zRotation = 30;
    message.SetViewActionStyle(action);
    const int result = message.AddMessageXML(text);
    nbx_test::Check(result == 0 || result == 2);
    message.OnTimer(50);
    raster_test::RecordingPainter painter;
    ZerovaGL::ZGLPaintParameter parameter;
    message.PaintImage(&painter, &parameter, nullptr);
    ZGLRect area;
    (void)message.GetRectangle(&area);
    for (int y = 0; y < 96; y += 8) {
        message.OnMouseMove(4, y, 0, 0);
        (void)message.OnLButtonDown(4, y, 0, 0);
    }
    SSystem::SSmartBuffer saved;
    if (message.WriteObject(&saved) == 0) {
        NBX_IGNORE_STATUS(saved.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
        ZerovaGL::ZGLSpriteMessage again;
        nbx_test::Check(again.ReadObject(&saved) == 0);
        // Damaged markup need not read back as the same tree; markup that
        // does lays out the same letters.
        if (again.GetText() == message.GetText())
            nbx_test::Check(again.GetMessageCharacterCount() == message.GetMessageCharacterCount());
    }
    return 0;
}
