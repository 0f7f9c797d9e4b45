// The listener interfaces through which a window reports input, paint,
// timer and command events, and the two records of input-method
// composition. Listeners are plain interfaces: the window never owns or
// deletes one; a listener outlives its registration or is unregistered by
// setting null. Every "handled" answer stops the event there. Each
// interface has a class record, so that an engine object that implements
// one answers casts to it.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLPaintContextInterface;

// Button words of the mouse listeners: the button number in bits 16-23.
inline constexpr u64 kMouseButtonLeft = 0;
inline constexpr u64 kMouseButtonRight = 0x10000;
inline constexpr u64 kMouseButtonMiddle = 0x20000;
// A touch contact: this plus its slot index.
inline constexpr u64 kMouseButtonTouch = 0x1000000;

inline u32 MouseButtonNumber(u64 buttonWord) {
    return static_cast<u32>((buttonWord >> 16) & 0xFF);
}

// Bits of the shift-state word of the key listener.
inline constexpr u64 kShiftStateCapsLock = u64{1} << 16;
inline constexpr u64 kShiftStateShift = u64{1} << 20;
inline constexpr u64 kShiftStateControl = u64{1} << 21;
inline constexpr u64 kShiftStateAlt = u64{1} << 22;

class ZGLMouseInterface {
public:
    static const NBXClassInfo classInfo;

    virtual bool OnMouseMove(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual void OnMouseLeave(ZGLAbstractWindow*, u64 buttonWord, void* extra);
    // delta: 256 per wheel notch.
    virtual bool OnMouseWheel(ZGLAbstractWindow*, i32 delta, i32 x, i32 y, u64, void*);
    // Split by button number: 0 left, 1 right; other buttons are not handled.
    virtual bool OnButtonDown(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnButtonUp(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnButtonDblClk(ZGLAbstractWindow* window, i32 x, i32 y, u64 buttonWord,
                                void* extra);
    virtual bool OnLButtonDown(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnLButtonUp(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnLButtonDblClk(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnRButtonDown(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnRButtonUp(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);
    virtual bool OnRButtonDblClk(ZGLAbstractWindow*, i32 x, i32 y, u64 buttonWord, void* extra);

protected:
    ~ZGLMouseInterface() = default;
};

class ZGLKeyInterface {
public:
    static const NBXClassInfo classInfo;

    virtual bool OnKeyDown(ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState);
    virtual bool OnKeyUp(ZGLAbstractWindow*, u32 virtualKey, u64, u64 shiftState);
    virtual void OnSetFocus(ZGLAbstractWindow*);
    virtual void OnKillFocus(ZGLAbstractWindow*);

protected:
    ~ZGLKeyInterface() = default;
};

// Filled by the char-input listener when composition starts (the window
// zeroes it first); positions and sizes in view coordinates.
struct ZGLIMECompositionLayout {
    static constexpr u32 kPositionSet = 1;
    static constexpr u32 kAreaSet = 2;
    static constexpr u32 kFontSet = 4;
    static constexpr u32 kFontItalic = 1;
    static constexpr u32 kFontBold = 2;

    u32 flags;
    u32 reserved;
    i32 positionX;
    i32 positionY;
    i32 areaX;
    i32 areaY;
    i32 areaWidth;
    i32 areaHeight;
    u32 fontStyle;
    i32 fontHeight;
    const char16_t* fontFace;  // the listener keeps the text alive
    u8 rest[128];
};
static_assert(sizeof(ZGLIMECompositionLayout) == 176, "the composition layout is 176 bytes");

// The text of one composition message.
struct ZGLIMECompositionText {
    u64 flags;  // 1: the result string, 0: the string being composed
    const char16_t* text;
    u64 length;  // in UTF-16 units
};

class ZGLCharInputInterface {
public:
    static const NBXClassInfo classInfo;

    virtual bool OnChar(ZGLAbstractWindow*, char16_t character);
    // True: the window places the input-method windows from the layout.
    virtual bool OnIMEStartComposition(ZGLAbstractWindow*, ZGLIMECompositionLayout* layout);
    virtual void OnIMEEndComposition(ZGLAbstractWindow*);
    virtual bool OnIMEComposition(ZGLAbstractWindow*, ZGLIMECompositionText* text);

protected:
    ~ZGLCharInputInterface() = default;
};

class ZGLTimerInterface {
public:
    static const NBXClassInfo classInfo;

    virtual void OnTimer(ZGLAbstractWindow*, u64 timerId, u64);

protected:
    ~ZGLTimerInterface() = default;
};

class ZGLPaintInterface {
public:
    static const NBXClassInfo classInfo;

    virtual void OnPaint(ZGLAbstractWindow*, ZGLPaintContextInterface* renderContext);

protected:
    ~ZGLPaintInterface() = default;
};

// Command names the window itself sends.
inline constexpr char16_t kCommandWindowSizeChanged[] = u"ID_WINDOW_SIZE_CHANGED";
inline constexpr char16_t kCommandWindowActive[] = u"ID_WINDOW_ACTIVE";
inline constexpr char16_t kCommandWindowInactive[] = u"ID_WINDOW_INACTIVE";
inline constexpr char16_t kCommandAppExit[] = u"ID_APP_EXIT";

class ZGLCommandInterface {
public:
    static const NBXClassInfo classInfo;

    // For "ID_WINDOW_SIZE_CHANGED" the first two numbers are the new client
    // width and height.
    virtual bool OnCommand(ZGLAbstractWindow*, const char16_t* commandName, i64, i64, i64, i64);

protected:
    ~ZGLCommandInterface() = default;
};

}  // namespace ZerovaGL
