// The wrapper, factory and natives of "ZerovaGL::WindowMenu". Descriptors
// are read one by one through the address translation: each must lie
// whole in script memory before it is read, and a sub-item array whose
// first descriptor does not is an empty sub-menu.
#include <cstring>

#include "graphics/window/core/abstract_window.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/window_menu_object.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_WRAPPER_CLASS(WindowMenuObject, Object, ZerovaGL::ZGLWindowMenu)

namespace {

// A descriptor as the script lays it out.
struct ScriptMenuItem {
    u32 flags;
    u32 commandId;
    u64 caption;
    u64 commandName;
    u64 subItems;
    i32 subItemCount;
    u32 reserved;
};
// The fields add up to 4+4+8+8+8+4+4 = 40 bytes without padding. ReadItem uses this size both as
// the array stride and as the span it translates, so a changed field would shift each descriptor
// after the first.
static_assert(sizeof(ScriptMenuItem) == 40, "a script menu item is 40 bytes");

// Descriptor `index` of the array at `address`; false when it does not lie
// whole in script memory.
bool ReadItem(Context* context, u64 address, u32 index, ScriptMenuItem& out) {
    const u64 at = address + u64{index} * sizeof(ScriptMenuItem);
    // The sum wraps for an address near the top of the 64-bit range: 0xFFFFFFFFFFFFFFF0 with index
    // 1 gives 0x18, which is below the address and is rejected. Without this test the read could
    // land in unrelated low memory.
    if (address == 0 || at < address)
        return false;
    const ScriptPointer item = TranslatePointer(context, at, sizeof(ScriptMenuItem));
    if (!item.good || !item.host)
        return false;
    std::memcpy(&out, item.host, sizeof out);
    return true;
}

// Compares the fields from flags to subItems; the count and the reserved word behind them may hold
// anything in a terminator.
bool EndsArray(const ScriptMenuItem& item) {
    static const u8 zero[32] = {};
    return std::memcmp(&item, zero, sizeof zero) == 0;
}

}  // namespace

WindowMenuObject::~WindowMenuObject() = default;

const char16_t* WindowMenuObject::GetScriptClassName() {
    return u"ZerovaGL::WindowMenu";
}

// Each string is allocated on its own, so growing `texts` moves only the owning pointers, and the
// c_str() addresses already placed in engine records stay valid. Strings held by value would break
// this for short texts, whose characters may lie inside the string object itself.
const char16_t* WindowMenuObject::KeepText(Context* context, u64 address) {
    auto text = std::make_unique<std::u16string>();
    if (!ReadInputText(context, address, *text))
        text->clear();
    texts.push_back(std::move(text));
    return texts.back()->c_str();
}

// Works depth first: a sub-list is finished and stored in `lists` before the parent that points at
// it. `items` and `refused` are shared by the whole recursion, so the limit counts the complete
// tree; a root of 3 items with 2 sub-items each uses 9. Null stands for an empty list as well as a
// refusal, so a caller must test `refused` first.
const WindowMenuObject::List* WindowMenuObject::ReadList(Context* context, u64 address, i32 count,
                                                         int depth, u32& items, bool& refused) {
    // The root is depth 1, so 16 levels pass and the call for level 17 refuses. Because the test
    // precedes the reading, an array that names itself as its own sub-menu ends here too.
    if (depth > kMaxDepth) {
        refused = true;
        return nullptr;
    }
    auto list = std::make_unique<List>();
    // A negative count runs to the all-zero descriptor; either way the
    // array ends where script memory does.
    const u32 wanted = count < 0 ? kMaxItems + 1 : static_cast<u32>(count);
    // For a terminated root array the extra round leaves room for the terminator: after 65536
    // items, index 65536 reads it and ends the loop. If an ordinary descriptor stands there
    // instead, `items` reaches 65537 and the tree is refused rather than cut short.
    for (u32 i = 0; i < wanted; ++i) {
        ScriptMenuItem item;
        // With a count of 0 or more an all-zero descriptor is an ordinary item; only a negative
        // count gives it the meaning of an end mark.
        if (!ReadItem(context, address, i, item) || (count < 0 && EndsArray(item)))
            break;
        if (++items > kMaxItems) {
            refused = true;
            return nullptr;
        }
        ZerovaGL::ZGLMenuItemDescriptor engine{};
        engine.flags = item.flags;
        engine.caption = KeepText(context, item.caption);
        engine.commandName = KeepText(context, item.commandName);
        if (item.flags & ZerovaGL::ZGLWindowMenu::itemSubMenu) {
            const List* sub =
                ReadList(context, item.subItems, item.subItemCount, depth + 1, items, refused);
            if (refused)
                return nullptr;
            // The sub-list gets no more items once it is returned, so its data() pointer holds for
            // as long as `lists` keeps it.
            engine.subItems = sub ? sub->data() : nullptr;
            engine.subItemCount = sub ? static_cast<i32>(sub->size()) : 0;
        }
        list->push_back(engine);
    }
    if (list->empty())
        return nullptr;
    lists.push_back(std::move(list));
    return lists.back().get();
}

bool WindowMenuObject::CreateFromScript(Context* context, u64 address, i32 count, bool popup) {
    std::vector<std::unique_ptr<List>> oldLists;
    std::vector<std::unique_ptr<std::u16string>> oldTexts;
    // The new records are gathered in the emptied members while the old ones wait in the locals,
    // which are freed when the function ends. On success the old records therefore outlive
    // DeleteMenu; on a refusal the swap back leaves the partly built new ones to be freed instead.
    lists.swap(oldLists);
    texts.swap(oldTexts);
    u32 items = 0;
    bool refused = false;
    const List* root = ReadList(context, address, count, 1, items, refused);
    if (refused) {
        // The menu stays as it was, with the records it was built from.
        lists.swap(oldLists);
        texts.swap(oldTexts);
        return false;
    }
    DeleteMenu();
    if (root)
        AddMenuItems(nullptr, root->data(), static_cast<i32>(root->size()));
    (void)BuildMenu(nullptr, popup);
    return true;
}

}  // namespace ULCZerova2

using ULCZerova2::ReturnResult;
using ULCZerova2::ThisObject;
using ULCZerova2::WindowMenuObject;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLWindowMenu;

namespace {

// A bad `this` is reported as a script error by returning `thisError`. A refused tree is no such
// error: the script gets the result 1 and the native returns nullptr.
const char16_t* CreateNative(Context* context, const u64* args, bool popup,
                             const char16_t* thisError) {
    auto* menu = ThisObject<WindowMenuObject>(context, args[0]);
    if (!menu)
        return thisError;
    const bool built =
        menu->CreateFromScript(context, args[1], ULCZerova2::SlotInt32(args[2]), popup);
    ReturnResult(context, built ? 0 : 1);
    return nullptr;
}

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_WindowMenu(Context*, u32) {
    return new WindowMenuObject;
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_CreateMenu(Context* context, const u64* args) {
    return CreateNative(context, args, false, ULC_INVALID_THIS(u"WindowMenu", u"CreateMenu"));
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_CreatePopupMenu(Context* context,
                                                                  const u64* args) {
    return CreateNative(context, args, true, ULC_INVALID_THIS(u"WindowMenu", u"CreatePopupMenu"));
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_DeleteMenu(Context* context, const u64* args) {
    // Goes through the engine class alone, so the converted records in the wrapper stay in memory
    // until the next build replaces them.
    auto* menu = ThisObject<ZGLWindowMenu>(context, args[0]);
    if (!menu)
        return ULC_INVALID_THIS(u"WindowMenu", u"DeleteMenu");
    menu->DeleteMenu();
    ReturnResult(context, 0);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_ShowPopupMenu(Context* context, const u64* args) {
    auto* menu = ThisObject<ZGLWindowMenu>(context, args[0]);
    if (!menu)
        return ULC_INVALID_THIS(u"WindowMenu", u"ShowPopupMenu");
    auto* window = ULCZerova2::ObjectArgument<ZerovaGL::ZGLAbstractWindow>(context, args[1]);
    // Without a window the result is 1 and the menu is not asked.
    ReturnResult(context, window ? menu->ShowPopupMenu(window, ULCZerova2::SlotReal(args[2]),
                                                       ULCZerova2::SlotReal(args[3]))
                                 : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_EnableMenuItem(Context* context,
                                                                 const u64* args) {
    auto* menu = ThisObject<ZGLWindowMenu>(context, args[0]);
    if (!menu)
        return ULC_INVALID_THIS(u"WindowMenu", u"EnableMenuItem");
    // The string is a named local so that the text pointer taken from it stays valid throughout
    // the call.
    const SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    ReturnResult(context, menu->EnableMenuItem(name.GetText(), ULCZerova2::SlotBoolean(args[2])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_CheckMenuItem(Context* context, const u64* args) {
    auto* menu = ThisObject<ZGLWindowMenu>(context, args[0]);
    if (!menu)
        return ULC_INVALID_THIS(u"WindowMenu", u"CheckMenuItem");
    const SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    ReturnResult(context, menu->CheckMenuItem(name.GetText(), ULCZerova2::SlotBoolean(args[2])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_WindowMenu_SetMenuItemText(Context* context,
                                                                  const u64* args) {
    auto* menu = ThisObject<ZGLWindowMenu>(context, args[0]);
    if (!menu)
        return ULC_INVALID_THIS(u"WindowMenu", u"SetMenuItemText");
    const SSystem::SString name = ULCZerova2::TextOrEmpty(context, args[1]);
    const SSystem::SString caption = ULCZerova2::TextOrEmpty(context, args[2]);
    ReturnResult(context, menu->SetMenuItemText(name.GetText(), caption.GetText()));
    return nullptr;
}

}  // extern "C"
