// The three records that say how text is drawn: "FontStyle" (face, size,
// style flags), "LetteringContext" (the layout settings of the letterer)
// and "LetteringDecoration" (body, border and shadow colours). They are
// plain data classes without methods; the text, button, message and skin
// classes convert between their instances and the engine records with the
// Read and Write operations below.
//
// Reading takes the record's values as defaults: a member that is missing
// or does not convert keeps the record's value, and a field narrower than
// 64 bits takes the low bits. Writing stores each member it finds and
// skips the ones the object lacks, raising nothing.
#pragma once

#include "graphics/font/font_object.h"
#include "script/class/class.h"
#include "sprite/text/letterer.h"

namespace Pellion {

class PLFontStyleClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // nStyles, nSize and strFace of `object` into the record; the face is
    // copied into `face` too.
    static void ReadFontStyle(PLContext* ctx, ZerovaGL::ZGLFontStyle* record,
                              SSystem::SString& face, PLObject* object);
    static void WriteFontStyle(PLContext* ctx, PLObject* object,
                               const ZerovaGL::ZGLFontStyle& record);
};

class PLLetteringContextClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    // The record's prohibition pointer is set to the text held by
    // `prohibition`: the record is valid only as long as that holder
    // lives, and whoever keeps the record copies the text.
    static void ReadLetteringContext(PLContext* ctx, ZerovaGL::ZGLLetteringContext* record,
                                     SSystem::SString& prohibition, PLObject* object);
    // rectWritable gets x, y, w, h from the inclusive rectangle.
    static void WriteLetteringContext(PLContext* ctx, PLObject* object,
                                      const ZerovaGL::ZGLLetteringContext& record);
};

class PLLetteringDecorationClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;

    static void ReadLetteringDecoration(PLContext* ctx, ZerovaGL::ZGLLetteringDecoration* record,
                                        PLObject* object);
    static void WriteLetteringDecoration(PLContext* ctx, PLObject* object,
                                         const ZerovaGL::ZGLLetteringDecoration& record);
};

}  // namespace Pellion
