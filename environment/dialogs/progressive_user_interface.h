// SProgressiveUserInterface: the progress and question window through which
// the environment reports long work and asks the user.
#pragma once

#include "base/types.h"

namespace SSystem {

class SProgressiveUserInterface {
public:
    virtual ~SProgressiveUserInterface() = default;

    // Opens the progress window: 0, or 1 when it is open already or cannot
    // be shown.
    [[nodiscard]] virtual NBXError Begin() = 0;
    // Closes it; nothing when it is not open.
    virtual void End() = 0;
    // 0; the text shows now when the window is open, else when it opens.
    [[nodiscard]] virtual NBXError SetCaption(const char16_t* text) = 0;
    [[nodiscard]] virtual NBXError SetMessage(const char16_t* text) = 0;
    // 0, or 1 when the window is not open.
    [[nodiscard]] virtual NBXError SetStatus(u32 position, u32 total) = 0;
    // True once the user has asked to cancel.
    virtual bool IsCanceled() = 0;
    // A message box (kinds and answers of SSystem::ShowMessageOnHandle).
    virtual int Ask(const char16_t* text, const char16_t* caption, u32 kind) = 0;
};

}  // namespace SSystem
