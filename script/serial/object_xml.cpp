// The XML form of script values: one element per value, named after its
// type; each value class writes and reads its own attributes and children.
#include "runtime/xml/xml_document.h"
#include "script/core/context.h"
#include "script/serial/serial_scope.h"

namespace Pellion {

// Gives a new element that the caller takes over, or null once the run has failed.
SSystem::SXMLDocument* PLObject::WriteToXML(PLObject* value, PLContext* ctx) {
    const PLSerialScope scope(value);
    if (!scope.Entered())
        return nullptr;
    auto* element = new SSystem::SXMLDocument;
    element->SetKind(SSystem::SXMLDocument::typeElement);
    if (!value) {
        element->SetTag(u"null");
    } else {
        const char16_t* type = value->GetTypeName();
        // A value without a type name is tagged as a HashMap, which ReadFromXML then looks up as a
        // class name.
        element->SetTag(type && *type ? type : u"HashMap");
        NBX_IGNORE_STATUS(value->WriteXMLContent(ctx, element),
                          "a value with no XML form stays a bare tag; a bound hit fails the run");
    }
    // The content's status is ignored above, so a failure deep in the tree shows only in the run
    // flag. Inner calls leave the check to the outermost one, which drops the whole tree.
    if (scope.IsOutermost() && PLSerialScope::RunFailed()) {
        delete element;
        return nullptr;
    }
    return element;
}

PLObject* PLObject::ReadFromXML(PLContext* ctx, SSystem::SXMLDocument* element) {
    const PLSerialScope scope(nullptr);
    if (!scope.Entered() || !element || element->GetKind() != SSystem::SXMLDocument::typeElement)
        return nullptr;
    const SSystem::SString& tag = element->GetTag();
    // Tested before the class lookup, so this tag never constructs anything.
    if (tag == SSystem::SString(u"null"))
        return nullptr;
    PLObject* value = ConstructRestorable(ctx, tag);
    // Restorable classes are tried first; these three tags are a fallback for when that gives
    // nothing. A tag that matches neither reads as null.
    if (!value) {
        if (tag == SSystem::SString(u"Pointer"))
            value = ctx->NewPointer(nullptr, nullptr);
        else if (tag == SSystem::SString(u"Reference"))
            value = ctx->NewReference(nullptr);
        else if (tag == SSystem::SString(u"Boolean"))
            value = ctx->NewBoolean(false);  // the element boolean values write
    }
    if (!value)
        return nullptr;
    if (value->ReadXMLContent(ctx, element) != NBX_SUCCESS ||
        (scope.IsOutermost() && PLSerialScope::RunFailed())) {
        ctx->ReleaseObject(value);
        return nullptr;
    }
    return value;
}

}  // namespace Pellion
