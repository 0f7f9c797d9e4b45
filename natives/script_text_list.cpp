/*
 * Copies a list of script texts into host strings and hands out a null-ended pointer array over
 * them, valid until the next Read.
 */
#include "natives/script_text_list.h"

namespace ULCZerova2 {

const char16_t* const* ScriptTextList::Read(Context* context, u64 address) {
    texts.clear();
    pointers.clear();
    if (address == 0)
        return nullptr;
    for (u64 at = address;; at += 8) {
        const auto* entry = static_cast<const u64*>(context->MapPointer(at, 8));
        if (!entry || *entry == 0)
            break;
        SSystem::SString text;
        if (!ReadInputText(context, *entry, text))
            text = SSystem::SString();
        texts.push_back(text);
    }
    // Pointers are taken only once texts has stopped growing, since a reallocation may move the
    // strings.
    for (const SSystem::SString& text : texts)
        pointers.push_back(text.GetText());
    pointers.push_back(nullptr);
    return pointers.data();
}

}  // namespace ULCZerova2
