// FontStyle, LetteringContext and LetteringDecoration: their templates,
// constants and the conversions to and from the engine records.
#include "script/ui/lettering_classes.h"

#include "script/core/context.h"
#include "script/core/generic_object.h"
#include "script/ui/record_members.h"

PL_IMPLEMENT_CLASS(PLFontStyleClass, PLClass);
PL_IMPLEMENT_CLASS(PLLetteringContextClass, PLClass);
PL_IMPLEMENT_CLASS(PLLetteringDecorationClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLFontStyle;
using ZerovaGL::ZGLLetteringContext;
using ZerovaGL::ZGLLetteringDecoration;

namespace {

// Given to the members defined on the class objects themselves; the members of the instance
// templates are defined with 0 instead.
constexpr u32 kClassConstant = 0x400;

// The text of the named member, the current text as its default, into
// `holder`; the default may point into the holder itself.
const char16_t* ReadText(PLContext* ctx, PLObject* object, PLName name, const char16_t* current,
                         SSystem::SString& holder) {
    // The copy must come before GetMemberString, which writes to `holder` while it may still need
    // the default. A null current text counts as empty. The returned pointer belongs to `holder`
    // and is good only while that string lives unchanged.
    const SSystem::SString fallback(current ? current : u"");
    object->GetMemberString(holder, ctx, name, fallback.GetText());
    return holder.GetText();
}

// The integer fields of a lettering context in their table order, each
// handed to `visit` with its member name.
template <class Context, class Visit>
void ForEachContextInteger(Context& c, Visit&& visit) {
    // Declaring, reading and writing all go through this list, so a field added here reaches all
    // three under one name. Context may be const or not: the reader needs references it can store
    // through, the writer only values. The rectangle and the prohibition text are not integers,
    // and the callers handle them separately.
    visit(u"typeAlignment", c.typeAlignment);
    visit(u"flagVertical", c.flagVertical);
    visit(u"pitchChar", c.pitchChar);
    visit(u"offsetChar", c.offsetChar);
    visit(u"scalePitch", c.scalePitch);
    visit(u"pitchTab", c.pitchTab);
    visit(u"pitchLine", c.pitchLine);
    visit(u"widthIndent", c.widthIndent);
    visit(u"minHyphening", c.minHyphening);
    visit(u"maxProhibition", c.maxProhibition);
}

// Serves the decoration as the list above serves the context; `ptShadow` is a nested record and is
// left to the callers.
template <class Decoration, class Visit>
void ForEachDecorationInteger(Decoration& d, Visit&& visit) {
    visit(u"nFlags", d.nFlags);
    visit(u"rgbaBody", d.rgbaBody);
    visit(u"widthBorder", d.widthBorder);
    visit(u"rgbaBorder", d.rgbaBorder);
    visit(u"rgbaShadow", d.rgbaShadow);
}

// A plain data object of the class: the template that each new instance
// copies.
PLGenericObject* NewRecordTemplate(PLClass* cls) {
    return new PLGenericObject(cls, kTypeGenericObject);
}

// The field starts at 0. A caller that wants another initial value must write it after this call.
void DefineIntegerField(PLContext* ctx, PLObject* record, PLName name) {
    NBX_IGNORE_STATUS(record->DefineIntegerMember(ctx, name, 0, 0), "a new record takes it");
}

}  // namespace

// ---- FontStyle ----

void PLFontStyleClass::DeclareMembers(PLContext* ctx) {
    // The members are all defined before the record becomes the instance template, since instances
    // are copies of it. The constants go on the class object and not into the record, so they are
    // no part of an instance's data.
    PLGenericObject* record = NewRecordTemplate(this);
    DefineIntegerField(ctx, record, u"nStyles");
    DefineIntegerField(ctx, record, u"nSize");
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strFace", u"", 0), "a new record takes it");
    SetInstanceTemplate(ctx, record);
    const struct {
        const char16_t* name;
        i64 value;
    } constants[] = {
        {u"styleItalic", ZerovaGL::styleItalic},
        {u"styleBold", ZerovaGL::styleBold},
        {u"styleNoSmooth", ZerovaGL::styleNoSmooth},
    };
    for (const auto& constant : constants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, kClassConstant),
                          "a class object takes its constants");
    NBX_IGNORE_STATUS(
        DefineStringMember(ctx, u"StandardFont", ZerovaGL::kStandardFont, kClassConstant),
        "a class object takes its constants");
    NBX_IGNORE_STATUS(
        DefineStringMember(ctx, u"FixedPitchFont", ZerovaGL::kFixedPitchFont, kClassConstant),
        "a class object takes its constants");
}

// Updates the record in place from a script object, with the record's present face as the default
// text. `face` is the holder ReadText fills, and may already contain that present face.
void PLFontStyleClass::ReadFontStyle(PLContext* ctx, ZGLFontStyle* record, SSystem::SString& face,
                                     PLObject* object) {
    // The argument may be a pointer object, so the target is what gets read. Null is tested after
    // this step because either the argument or its target can be missing; the record then stays as
    // it was.
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return;
    ReadField(ctx, object, u"nStyles", record->nStyles);
    ReadField(ctx, object, u"nSize", record->nSize);
    record->strFace = ReadText(ctx, object, u"strFace", record->strFace.GetText(), face);
}

// Writes into an existing object and creates none; a null object, or a pointer to nothing, is left
// alone.
void PLFontStyleClass::WriteFontStyle(PLContext* ctx, PLObject* object,
                                      const ZGLFontStyle& record) {
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    WriteField(ctx, object, u"nStyles", record.nStyles);
    WriteField(ctx, object, u"nSize", record.nSize);
    NBX_IGNORE_STATUS(object->SetMemberString(ctx, u"strFace", record.strFace),
                      "a member the object lacks is skipped");
}

// ---- LetteringContext ----

void PLLetteringContextClass::DeclareMembers(PLContext* ctx) {
    PLGenericObject* record = NewRecordTemplate(this);
    // DefineMember returns a reference of its own, which is released here while the member stays
    // in the record.
    ctx->ReleaseObject(
        record->DefineMember(ctx, u"rectWritable", ctx->NewPointerToObject(u"Rect")));
    const ZGLLetteringContext defaults;
    // Only the names matter in this pass: the visitor ignores the values, and every field is first
    // defined as 0.
    ForEachContextInteger(
        defaults, [&](const char16_t* name, auto) { DefineIntegerField(ctx, record, name); });
    NBX_IGNORE_STATUS(record->DefineStringMember(ctx, u"strProhibition", u"", 0),
                      "a new record takes it");
    // The initial values are those of a default record.
    WriteLetteringContext(ctx, record, defaults);
    // This comes last because the default values must already be in the record when it becomes the
    // template. They in turn could be written only after the members existed, as a write skips a
    // member the object lacks.
    SetInstanceTemplate(ctx, record);
}

// Afterwards `strProhibition` points into `prohibition`, so that string must outlive the record's
// use of it and must not be changed meanwhile.
void PLLetteringContextClass::ReadLetteringContext(PLContext* ctx, ZGLLetteringContext* record,
                                                   SSystem::SString& prohibition,
                                                   PLObject* object) {
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return;
    // The visitor takes `auto&` so that each value lands in the record; a plain `auto` would fill
    // a copy and lose it.
    ForEachContextInteger(
        *record, [&](const char16_t* name, auto& field) { ReadField(ctx, object, name, field); });
    RecordMember rect(ctx, object, u"rectWritable");
    // Without a rectangle object the record keeps its present area.
    if (PLObject* r = rect.Get()) {
        // The size defaults to the record's own, so moving the corner alone
        // keeps the size; the wrap of 32-bit fields is the record's.
        ZGLRect& area = record->rectWritable;
        i64 x = area.left, y = area.top;
        // The right and bottom edges are inclusive, hence the + 1: left 10 and right 73 make a
        // width of 64. Widening to 64 bits first keeps the difference of two extreme edges from
        // overflowing.
        i64 w = i64{area.right} - area.left + 1, h = i64{area.bottom} - area.top + 1;
        MemberInteger(ctx, r, u"x", x);
        MemberInteger(ctx, r, u"y", y);
        MemberInteger(ctx, r, u"w", w);
        MemberInteger(ctx, r, u"h", h);
        area.left = static_cast<i32>(x);
        area.top = static_cast<i32>(y);
        // A script may supply any 64-bit numbers, so the sum is formed unsigned, where overflow
        // wraps instead of being undefined, and the cast keeps the low 32 bits. Moving x from 10
        // to 20 with the width still 64 gives right = 20 + 64 - 1 = 83. A width of 0 gives right =
        // x - 1, which is written out as 0 again.
        area.right = static_cast<i32>(static_cast<u64>(x) + static_cast<u64>(w) - 1);
        area.bottom = static_cast<i32>(static_cast<u64>(y) + static_cast<u64>(h) - 1);
    }
    record->strProhibition =
        ReadText(ctx, object, u"strProhibition", record->strProhibition, prohibition);
}

// The counterpart of ReadLetteringContext, also used by DeclareMembers to fill the template. The
// object must already have its members.
void PLLetteringContextClass::WriteLetteringContext(PLContext* ctx, PLObject* object,
                                                    const ZGLLetteringContext& record) {
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    ForEachContextInteger(
        record, [&](const char16_t* name, auto field) { WriteField(ctx, object, name, field); });
    RecordMember rect(ctx, object, u"rectWritable");
    if (PLObject* r = rect.Get()) {
        const ZGLRect& area = record.rectWritable;
        WriteField(ctx, r, u"x", area.left);
        WriteField(ctx, r, u"y", area.top);
        // The size is computed in 64 bits as in the reader, so edges that wrapped still give a
        // number from which the reader rebuilds the same 32-bit edge.
        WriteField(ctx, r, u"w", i64{area.right} - area.left + 1);
        WriteField(ctx, r, u"h", i64{area.bottom} - area.top + 1);
    }
    // A null list goes out as empty text, so a script cannot tell the two apart.
    NBX_IGNORE_STATUS(object->SetMemberString(ctx, u"strProhibition",
                                              record.strProhibition ? record.strProhibition : u""),
                      "a member the object lacks is skipped");
}

// ---- LetteringDecoration ----

void PLLetteringDecorationClass::DeclareMembers(PLContext* ctx) {
    PLGenericObject* record = NewRecordTemplate(this);
    // This record only supplies the field list. Its values are not written to the template, so the
    // integer members start at 0, unlike those of LetteringContext.
    const ZGLLetteringDecoration layout;
    ForEachDecorationInteger(
        layout, [&](const char16_t* name, auto) { DefineIntegerField(ctx, record, name); });
    ctx->ReleaseObject(record->DefineMember(ctx, u"ptShadow", ctx->NewPointerToObject(u"Point")));
    SetInstanceTemplate(ctx, record);
    NBX_IGNORE_STATUS(
        DefineIntegerMember(ctx, u"flagShadow", ZGLLetteringDecoration::flagShadow, kClassConstant),
        "a class object takes its constants");
    NBX_IGNORE_STATUS(
        DefineIntegerMember(ctx, u"flagBorder", ZGLLetteringDecoration::flagBorder, kClassConstant),
        "a class object takes its constants");
}

// Updates the record in place and needs no text holder, as a decoration has no string among the
// members converted here. A null record or object changes nothing.
void PLLetteringDecorationClass::ReadLetteringDecoration(PLContext* ctx,
                                                         ZGLLetteringDecoration* record,
                                                         PLObject* object) {
    object = object ? object->Dereference() : nullptr;
    if (!record || !object)
        return;
    ForEachDecorationInteger(
        *record, [&](const char16_t* name, auto& field) { ReadField(ctx, object, name, field); });
    RecordMember shadow(ctx, object, u"ptShadow");
    // The offset is a nested object of its own; if the script has set it to null, the record's
    // present offset stays.
    if (PLObject* point = shadow.Get()) {
        ReadField(ctx, point, u"x", record->ptShadow.x);
        ReadField(ctx, point, u"y", record->ptShadow.y);
    }
}

void PLLetteringDecorationClass::WriteLetteringDecoration(PLContext* ctx, PLObject* object,
                                                          const ZGLLetteringDecoration& record) {
    object = object ? object->Dereference() : nullptr;
    if (!object)
        return;
    ForEachDecorationInteger(
        record, [&](const char16_t* name, auto field) { WriteField(ctx, object, name, field); });
    RecordMember shadow(ctx, object, u"ptShadow");
    // The coordinates are written into the point the object already holds. If there is none, the
    // offset is left out and the integer fields above are still written.
    if (PLObject* point = shadow.Get()) {
        WriteField(ctx, point, u"x", record.ptShadow.x);
        WriteField(ctx, point, u"y", record.ptShadow.y);
    }
}

}  // namespace Pellion
