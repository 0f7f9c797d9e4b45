// Commands and XML commands. A widget reports a command to its parent; the
// command climbs from parent to parent, each named one prefixing its ID and
// a backslash, until a key listener on the way takes it; at the root it goes
// down the key-focus chain. XML commands set a sprite's input flags.
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "sprite/core/sprite.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/input/sprite_key_listener.h"

namespace ZerovaGL {

namespace {

// When the attribute is present: clears the flag, then sets it when the
// value is exactly "true" (setOnTrue) or when it is anything else.
void ApplyFlagAttribute(const SSystem::SXMLDocument* element, const char16_t* name, u64 flag,
                        bool setOnTrue, u64* flags) {
    const SSystem::SString* value = element->GetAttribute(name);
    if (!value)
        return;
    *flags &= ~flag;
    const bool isTrue = value->CompareWide(u"true") == 0;
    if (isTrue == setOnTrue)
        *flags |= flag;
}

}  // namespace

bool ZGLSprite::PostCommand(const SSystem::SString& command, i64 parameter, i64 code,
                            i32 commandPriority, bool overwritable) {
    ZGLSprite* owner = GetParent();
    if (!owner)
        return DispatchCommand(command, parameter, code);
    if (id.GetLength() == 0)
        return owner->OnCommand(command, parameter, code, commandPriority, overwritable);
    SSystem::SString path;
    if (!path.Assign(id) || !path.AppendBackslash() || !path.Append(command))
        return false;
    return owner->OnCommand(path, parameter, code, commandPriority, overwritable);
}

bool ZGLSprite::OnCommand(const SSystem::SString& command, i64 parameter, i64 code,
                          i32 commandPriority, bool overwritable) {
    ZGLSpriteKeyListener* listener = GetKeyListener();
    if (listener &&
        listener->OnCommand(this, command, parameter, code, commandPriority, overwritable))
        return true;
    return PostCommand(command, parameter, code, commandPriority, overwritable);
}

bool ZGLSprite::DispatchCommand(const SSystem::SString& command, i64 parameter, i64 code) {
    ZGLSprite* child = SSystem::DynamicCast<ZGLSprite>(keyFocus.GetTarget());
    return child && child->DispatchCommand(command, parameter, code);
}

int ZGLSprite::InvokeCommand(SSystem::SXMLDocument* command) {
    if (!command || command->GetKind() != SSystem::SXMLDocument::typeElement)
        return 1;
    const SSystem::SString& tag = command->GetTag();
    if (tag.CompareWide(u"basic_flag") == 0) {
        SpriteLock lock;
        ApplyFlagAttribute(command, u"hit_transparency", uiHitTransparency, true, &uiFlags);
        ApplyFlagAttribute(command, u"modal_first", uiModalFirst, true, &uiFlags);
        ApplyFlagAttribute(command, u"modal_end", uiModalEnd, true, &uiFlags);
        return 0;
    }
    if (tag.CompareWide(u"input") == 0) {
        SpriteLock lock;
        ApplyFlagAttribute(command, u"key", uiNoKeyInput, false, &uiFlags);
        ApplyFlagAttribute(command, u"wheel", uiNoWheel, false, &uiFlags);
        return 0;
    }
    return 1;
}

int ZGLSprite::InvokeCommands(const SSystem::SString& text) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(text);
    SSystem::STagSortArray<SSystem::SString> entities;
    if (document.ReadContents(parser, entities, &document) != 0)
        return 1;
    int result = 0;
    for (u32 i = 0; i < document.GetChildCount(); ++i) {
        SSystem::SXMLDocument* node = document.GetChildAt(i);
        // Comments say nothing; any other node that is not a command
        // handled here counts as a failure.
        if (node->GetKind() == SSystem::SXMLDocument::typeComment)
            continue;
        if (InvokeCommand(node) != 0)
            result = 1;
    }
    return result;
}

}  // namespace ZerovaGL
