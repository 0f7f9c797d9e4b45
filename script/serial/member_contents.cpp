// Serialised member tables: the content of script objects and hash maps.
#include "runtime/xml/xml_document.h"
#include "script/class/dynamic_object.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/core/member_table.h"
#include "script/serial/serial_scope.h"

namespace Pellion {

namespace {

// Each member takes at least its name length and a null record.
constexpr u32 kMinMemberBytes = 9;

// Namespaces, functions and classes carry code, not data.
bool IsSerialisable(PLObject* object) {
    const u32 code = object->GetTypeCode();
    return code != kTypeNamespace && code != kTypeFunction && code != kTypeClass;
}

}  // namespace

// The table is the entry count, then for each entry the name's length in 16-bit units, the units,
// and the value's framed record. A value that fails, for instance with NBX_UNSUPPORTED, fails the
// whole table here, whereas WriteXML keeps such a member as a bare tag.
NBXError PLMemberTable::WriteRecords(PLContext* ctx, SSystem::SOutputStream* stream) const {
    if (!WriteU32(stream, GetCount()))
        return NBX_FAILURE;
    for (u32 i = 0; i < GetCount(); ++i) {
        const Entry* entry = GetEntry(i);
        const u32 length = entry->name.GetLength();
        // The name "hp" gives a length of 2 and then 4 bytes. An empty name has no data to write,
        // so the Write is skipped and the value follows the zero length directly.
        if (!WriteU32(stream, length) ||
            (length && stream->Write(entry->name.GetData(), length * 2) != length * 2) ||
            PLObject::WriteToStream(entry->value, ctx, stream) != NBX_SUCCESS)
            return NBX_FAILURE;
    }
    return NBX_SUCCESS;
}

NBXError PLMemberTable::ReadRecords(PLContext* ctx, SSystem::SInputStream* stream) {
    u32 count = 0;
    if (!ReadU32(stream, count))
        return NBX_FAILURE;
    // Clearing waits until the count has been read, so a stream without one leaves the old members
    // alone. It also drops members that a constructor may have set before the content is read. A
    // failure after this point leaves the table empty or partly filled, and ReadRecord then
    // releases the whole value.
    ClearWithContext(ctx);
    // The smallest member is 4 bytes of name length, 4 of frame length and 1 of null tag. With 90
    // bytes left a count of 10 passes and 11 is refused before the loop starts. Dividing the bytes
    // left, instead of multiplying the count, keeps a huge count from wrapping around in u32.
    if (count > BytesLeft(stream) / kMinMemberBytes)
        return NBX_FAILURE;
    for (u32 i = 0; i < count; ++i) {
        SSystem::SString name;
        if (stream->ReadString(name) != 0)
            return NBX_FAILURE;
        // Null stands both for a stored null and for a record that could not be read. Either way
        // the member is kept with a null value and the loop goes on. If a bound was hit, the run's
        // failure flag makes the outermost read drop everything.
        PLObject* value = PLObject::ReadFromStream(ctx, stream);
        ctx->ReleaseObject(Set(ctx, NameOf(name), value));
    }
    return NBX_SUCCESS;
}

NBXError PLMemberTable::WriteXML(PLContext* ctx, SSystem::SXMLDocument* element) const {
    // The count is information for other readers of the XML: ReadXML does not look at it and goes
    // by the member elements it finds.
    element->SetAttributeInteger(u"count", GetCount());
    for (u32 i = 0; i < GetCount(); ++i) {
        const Entry* entry = GetEntry(i);
        auto* member = new SSystem::SXMLDocument;
        member->SetKind(SSystem::SXMLDocument::typeElement);
        member->SetTag(u"member");
        member->SetAttribute(u"id", entry->name);
        // Null comes back here only when the run has failed. The member then stays without a
        // value, and NBX_SUCCESS is still returned below, because the outermost WriteToXML checks
        // the run flag and discards the tree.
        if (SSystem::SXMLDocument* value = PLObject::WriteToXML(entry->value, ctx))
            AddChildElement(member, value);
        // The member is attached last, when it is complete. AddChildElement may delete it if the
        // parent has no room, so the pointer must not be used afterwards.
        AddChildElement(element, member);
    }
    return NBX_SUCCESS;
}

NBXError PLMemberTable::ReadXML(PLContext* ctx, SSystem::SXMLDocument* element) {
    ClearWithContext(ctx);
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        SSystem::SXMLDocument* member = element->GetChildAt(i);
        // Text, comments and elements with other tags are passed over without failing the read.
        if (member->GetKind() != SSystem::SXMLDocument::typeElement ||
            !(member->GetTag() == SSystem::SString(u"member")))
            continue;
        SSystem::SString name;
        member->GetAttributeString(name, u"id", u"");
        PLObject* value = nullptr;
        for (u32 k = 0; k < member->GetChildCount() && !value; ++k) {
            SSystem::SXMLDocument* child = member->GetChildAt(k);
            if (child->GetKind() == SSystem::SXMLDocument::typeElement) {
                // The break matters when the value is null: after a null element the loop
                // condition alone would go on and take a later sibling as the value. The first
                // child element decides, and a member with no child element gets null.
                value = PLObject::ReadFromXML(ctx, child);
                break;
            }
        }
        // A name given twice keeps its later value, as assignment does.
        ctx->ReleaseObject(Set(ctx, NameOf(name), value));
    }
    return NBX_SUCCESS;
}

NBXError PLGenericObject::WriteContent(PLContext* ctx, SSystem::SOutputStream* stream) {
    return IsSerialisable(this) ? members_.WriteRecords(ctx, stream) : NBX_UNSUPPORTED;
}
NBXError PLGenericObject::WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    return IsSerialisable(this) ? members_.WriteXML(ctx, element) : NBX_UNSUPPORTED;
}
// A refused type leaves both the stream and the table untouched. ReadRecord treats the status like
// any other failure and releases the value.
NBXError PLGenericObject::ReadContent(PLContext* ctx, SSystem::SInputStream* stream) {
    return IsSerialisable(this) ? members_.ReadRecords(ctx, stream) : NBX_UNSUPPORTED;
}
NBXError PLGenericObject::ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    return IsSerialisable(this) ? members_.ReadXML(ctx, element) : NBX_UNSUPPORTED;
}

// These four methods apply the same type check to the dynamic object's own table. Hash maps come
// through here, since ReadRecord builds a PLDynamicObject for kTagHashMap.
NBXError PLDynamicObject::WriteContent(PLContext* ctx, SSystem::SOutputStream* stream) {
    return IsSerialisable(this) ? members_.WriteRecords(ctx, stream) : NBX_UNSUPPORTED;
}
NBXError PLDynamicObject::WriteXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    return IsSerialisable(this) ? members_.WriteXML(ctx, element) : NBX_UNSUPPORTED;
}
NBXError PLDynamicObject::ReadContent(PLContext* ctx, SSystem::SInputStream* stream) {
    return IsSerialisable(this) ? members_.ReadRecords(ctx, stream) : NBX_UNSUPPORTED;
}
NBXError PLDynamicObject::ReadXMLContent(PLContext* ctx, SSystem::SXMLDocument* element) {
    return IsSerialisable(this) ? members_.ReadXML(ctx, element) : NBX_UNSUPPORTED;
}

}  // namespace Pellion
