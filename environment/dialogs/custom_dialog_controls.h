// The few things the custom dialog's portable code asks of its controls
// (custom_dialog_win32.cpp; without a desktop no control ever exists).
#pragma once

#include "runtime/string/string.h"

namespace SSystem::custom_dialog_controls {

bool Exists(void* window);
SString ReadText(void* window);
bool IsChecked(void* window);
void WriteText(void* window, const SString& text);
void SetCheck(void* window, bool checked);
void SetProgressPosition(void* window, i32 position);
// Redrawn.
void SetScrollPosition(void* window, i32 position);

}  // namespace SSystem::custom_dialog_controls
