// ULCZerova2::WindowMenuObject ("ZerovaGL::WindowMenu"): an engine menu a
// script builds from a tree of 40-byte item descriptors in its memory:
//
//   u32 flags, u32 command id, u64 caption address, u64 command-name
//   address, u64 sub-item array address (flag 0x2000), i32 sub-item count
//   (negative: up to a descriptor whose first 32 bytes are 0), u32 0.
//
// The descriptors are converted into the engine's own records, whose texts
// the object keeps until the next build. It has no saved state.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/window/menus/window_menu.h"
#include "natives/wrapper_class.h"

namespace ULCZerova2 {

class WindowMenuObject : public Object, public ZerovaGL::ZGLWindowMenu {
    ULC_DECLARE_WRAPPER_CLASS()

public:
    // A tree deeper than this (a cycle among the arrays) is refused.
    static constexpr int kMaxDepth = 16;
    // Nor is a tree of more descriptors than this built.
    static constexpr u32 kMaxItems = 65536;

    WindowMenuObject() = default;
    ~WindowMenuObject() override;
    WindowMenuObject(const WindowMenuObject&) = delete;
    WindowMenuObject& operator=(const WindowMenuObject&) = delete;

    // Both SObject bases declare the hook; neither acts on it.
    void OnLastReferenceReleased() override {}
    const char16_t* GetScriptClassName() override;

    // Reads the descriptor tree at a script address, then replaces the
    // menu with it as a menu bar or pop-up. An address that does not map
    // gives an empty menu; an unreadable text is empty. False (the old menu
    // kept) for a tree deeper than kMaxDepth or larger than kMaxItems.
    bool CreateFromScript(Context* context, u64 address, i32 count, bool popup);

private:
    using List = std::vector<ZerovaGL::ZGLMenuItemDescriptor>;
    // Reads the `count` descriptors at `address` (and their sub-items)
    // into a new kept list: null for an empty list, `refused` set for a
    // tree too deep or too large.
    const List* ReadList(Context* context, u64 address, i32 count, int depth, u32& items,
                         bool& refused);
    // A kept copy of the text at a script address (empty when unreadable).
    const char16_t* KeepText(Context* context, u64 address);

    // The engine records of the last build and their texts; each list is
    // complete before its address is taken.
    std::vector<std::unique_ptr<List>> lists;
    std::vector<std::unique_ptr<std::u16string>> texts;
};

}  // namespace ULCZerova2
