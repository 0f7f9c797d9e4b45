// A class described as script-like source: header, members and methods,
// nested classes one tab deeper.
#include "runtime/string/text_encoding.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/core/context.h"
#include "script/core/nesting_guard.h"
#include "script/core/reference.h"

namespace Pellion {

namespace {

// Builds the text of a class as a declaration with a header and a braced body. WriteSource writes
// the header, then the static members, the members of the instance template and the functions, in
// that order. An entry passes through AppendEntry, which recurses into WriteSource for a class and
// calls FormatMember for other values, then shifts the finished text one tab to the right. A
// nested class is shifted again at each outer level, so its depth needs no counter. Values fetched
// by index are released after use, through the context when there is one.
void Release(PLContext* ctx, PLObject* value) {
    if (ctx)
        ctx->ReleaseObject(value);
    else
        PLObject::Release(value);
}

// Appends the declaration of one entry (a nested class lists itself).
void AppendEntry(PLContext* ctx, SSystem::SString& out, const SSystem::SString& name,
                 PLObject* value, u32 extraFlags) {
    // Nothing is written for such an entry, not even the separator; FormatMember relies on this,
    // as it uses the value without a null check.
    if (name.IsEmpty() || !value)
        return;
    // The entry gets a string of its own because WriteSource and FormatMember replace their output
    // instead of adding to it.
    SSystem::SString text;
    if (value->IsKindOf(&PLClass::classInfo))
        static_cast<PLClass*>(value)->WriteSource(ctx, text);
    else
        PLClass::FormatMember(text, NameOf(name), value, extraFlags);
    PLClass::AppendIndented(out, text);
    // FormatMember puts the same ending between overloads but leaves the last one open, so two
    // overloads yield two endings in all.
    out += u" ;\r\n";
}

// The members of an object's own table, walked by index.
void AppendMembersOf(PLContext* ctx, SSystem::SString& out, PLObject* owner, u32 extraFlags) {
    const u32 count = owner->GetElementCount();
    for (u32 i = 0; i < count; ++i) {
        SSystem::SString name;
        if (!owner->GetElementName(i, name))
            continue;
        PLObject* value = owner->GetElementAt(ctx, i);
        AppendEntry(ctx, out, name, value, extraFlags);
        Release(ctx, value);
    }
}

}  // namespace

void PLClass::WriteSource(PLContext* ctx, SSystem::SString& out) {
    out = u"class ";
    out += name_;
    // Nested classes list themselves recursively: bounded like every other
    // walk of the value graph.
    PLNestingGuard guard(ctx);
    // Past the nesting limit the text stops after the name, without braces; a nested class Inner
    // then appears as "class Inner ;".
    if (guard.Exceeded())
        return;
    if (superClass_) {
        out += u"\textends ";
        out += superClass_->GetFullName();
    }
    for (u32 i = 0; i < interfaces_.GetLength(); ++i) {
        out += i == 0 ? u"\timplements " : u", ";
        out += interfaces_[i]->GetFullName();
    }
    out += u"\r\n{\r\n";
    WriteStaticMembers(ctx, out);
    WriteInstanceMembers(ctx, out);
    WriteMethods(ctx, out);
    out += u"\r\n}";
}

// The static flag is passed in, so "static" is printed even when the value's own attributes lack
// it.
void PLClass::WriteStaticMembers(PLContext* ctx, SSystem::SString& out) {
    AppendMembersOf(ctx, out, this, kAttributeStatic);
}

void PLClass::WriteInstanceMembers(PLContext* ctx, SSystem::SString& out) {
    if (template_)
        AppendMembersOf(ctx, out, template_, 0);
}

void PLClass::WriteMethods(PLContext* ctx, SSystem::SString& out) {
    for (u32 i = 0; i < functions_.GetCount(); ++i) {
        const PLMemberTable::Entry* entry = functions_.GetEntry(i);
        // The value still belongs to the table and is not released here, unlike the values fetched
        // through GetElementAt.
        AppendEntry(ctx, out, entry->name, entry->value, 0);
    }
}

void PLClass::FormatMember(SSystem::SString& out, PLName name, PLObject* value, u32 extraFlags) {
    const u32 flags = extraFlags | value->GetAttributes();
    const SSystem::SString nameText(name.data(), static_cast<int>(name.size()));
    out = u"";
    if (value->IsKindOf(&PLFunctionObject::classInfo)) {
        auto* function = static_cast<PLFunctionObject*>(value);
        for (u32 i = 0; i < function->GetPrototypeCount(); ++i) {
            const PLFunctionPrototype* prototype = function->GetPrototype(i);
            const u32 prototypeFlags = prototype->GetFlags();
            // Each overload starts again from the shared flags, so a synchronized first overload
            // does not mark the second.
            u32 own = flags;
            if (prototypeFlags & PLFunctionPrototype::kFlagSynchronized)
                own |= kAttributeSynchronized;
            if (prototypeFlags & PLFunctionPrototype::kFlagConst)
                own |= kAttributeConst;
            if (i > 0)
                out += u" ;\r\n";
            out += ModifierText(own);
            out += u" ";
            PLClass* returnClass = prototype->GetReturnClass();
            out += returnClass ? returnClass->GetFullName() : SSystem::SString(u"void");
            out += u" ";
            out += nameText;
            out += u"( ";
            SSystem::SString parameters;
            out += prototype->FormatParameters(parameters);
            out += u" )";
        }
        return;
    }
    out += ModifierText(flags);
    out += u" ";
    if (value->GetTypeCode() == kTypePointer) {
        auto* variable = static_cast<PLPointer*>(value);
        // A variable with a declared class shows that class, not the one of its current target; a
        // variable without one falls through to the general form below.
        if (PLClass* declared = variable->GetDeclaredClass()) {
            out += declared->GetFullName();
            out += u" ";
            out += nameText;
            PLObject* target = variable->GetTarget();
            if (!target) {
                out += u" = null";
            } else if (target->GetTypeCode() == kTypeString) {
                SSystem::SString text, escaped;
                if (target->ToString(text))
                    SSystem::EscapeText(escaped, text.GetText(),
                                        static_cast<int>(text.GetLength()));
                out += u" = \"";
                out += escaped;
                out += u"\"";
            } else if (PLClass* cls = target->GetClass()) {
                out += u" = new ";
                out += cls->GetFullName();
                if (!cls->IsArrayClass())
                    out += u"()";
            }
            return;
        }
    }
    PLClass* cls = value->GetClass();
    SSystem::SString text;
    if (cls && value->ToString(text)) {
        out += cls->GetFullName();
        out += u" ";
        out += nameText;
        out += u" = ";
        out += text;
    }
}

// Compares the access bits as one masked value, so flags of 0 or an unlisted access value read as
// public. Private with static and const gives "private static const".
SSystem::SString PLClass::ModifierText(u32 flags) {
    const u32 access = flags & kAccessMask;
    SSystem::SString text(access == kAccessProtected ? u"protected"
                          : access == kAccessPrivate ? u"private"
                                                     : u"public");
    if (flags & kAttributeStatic)
        text += u" static";
    if (flags & kAttributeAbstract)
        text += u" abstract";
    if (flags & kAttributeConst)
        text += u" const";
    if (flags & kAttributeNative)
        text += u" native";
    if (flags & kAttributeSynchronized)
        text += u" synchronized";
    return text;
}

void PLClass::AppendIndented(SSystem::SString& out, const SSystem::SString& text) {
    out += u"\t";
    const char16_t* units = text.GetText();
    const u32 length = text.GetLength();
    u32 start = 0;
    for (u32 i = 0; i < length; ++i) {
        // Testing '\n' alone also serves "\r\n", since the '\r' is copied with its line: "a\r\nb"
        // becomes "\ta\r\n\tb".
        if (units[i] == u'\n') {
            out += SSystem::SString(units + start, static_cast<int>(i + 1 - start));
            out += u"\t";
            start = i + 1;
        }
    }
    // Copies the last line, which has no '\n' to trigger the copy above; after a final '\n' start
    // equals length and nothing is left.
    if (start < length)
        out += SSystem::SString(units + start, static_cast<int>(length - start));
}

}  // namespace Pellion
