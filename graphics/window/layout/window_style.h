// The Win32 window style word a generic window gets from its optional
// flags, windowed or full screen.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// The system's style bits used here.
namespace window_style {
inline constexpr u32 kOverlapped = 0x00000000;
inline constexpr u32 kPopup = 0x80000000;
inline constexpr u32 kChild = 0x40000000;
inline constexpr u32 kVisible = 0x10000000;
inline constexpr u32 kClipSiblings = 0x04000000;
inline constexpr u32 kClipChildren = 0x02000000;
inline constexpr u32 kCaption = 0x00C00000;
inline constexpr u32 kSysMenu = 0x00080000;
inline constexpr u32 kThickFrame = 0x00040000;
inline constexpr u32 kMinimizeBox = 0x00020000;
inline constexpr u32 kMaximizeBox = 0x00010000;
}  // namespace window_style

// The style from the flags, starting from the current style.
u32 WindowStyleFromFlags(u32 style, u64 flags, bool fullScreen);

}  // namespace ZerovaGL
