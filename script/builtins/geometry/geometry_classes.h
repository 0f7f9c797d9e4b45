// The geometry record classes of class group 0x10: Point, Size, Rect,
// Vector2D and Affine. Each is a structure class whose fields engine code
// declares, so its instances are structured pointers into buffers with the
// fixed layout the graphics classes read and write:
//   Point    x int 0, y int 4                                      (8 bytes)
//   Size     w int 0, h int 4                                      (8 bytes)
//   Rect     x int 0, y int 4, w int 8, h int 12                   (16 bytes)
//   Vector2D x float 0, y float 4                                  (8 bytes)
//   Affine   a11, a21, a12, a22, a13, a23 float, 4 bytes apart     (24 bytes)
// A new Affine element starts as the identity.
#pragma once

#include "graphics/paint/paint_parameter.h"
#include "pixel/image_buffer.h"
#include "script/builtins/memory/structure_class.h"

namespace Pellion {

namespace geometry {
// A structure constructor: `this` (a structured pointer) gets a new
// one-element buffer of its structure, and the arguments go straight into
// its first `fields` 4-byte cells in order, as floats or as ints (absent
// or unreadable ones as 0). Raises `message` when `this` is no structured
// pointer.
void ConstructStructure(PLContext* ctx, PLObject* self, PLObject** args, u32 count,
                        const char16_t* message, u32 fields, bool reals);
}  // namespace geometry

class PLPointClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLSizeClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLRectClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;

    // The first 16 bytes of a structured pointer as x, y, w, h: `out`, or
    // null when the value is none or holds fewer bytes.
    static ::Rect* ReadRect(::Rect* out, PLObject* value);
};

class PLVector2DClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    void DeclareMembers(PLContext* ctx) override;

    // Forwarders to the helpers in geometry_members.h.
    static float* ReadVector2D(float out[2], PLContext* ctx, PLObject* value);
    static void WriteVector2D(PLObject* value, PLContext* ctx, const float vector[2]);
};

class PLAffineClass : public PLStructuredPointerClass {
    PL_DECLARE_CLASS()

public:
    using PLStructuredPointerClass::PLStructuredPointerClass;
    // No constructor of its own: Structure's make it, from the identity.
    void DeclareMembers(PLContext* ctx) override;

    // Forwarders to the helpers in geometry_members.h.
    static ZerovaGL::ZGLAffine* ReadAffine(ZerovaGL::ZGLAffine* out, PLContext* ctx,
                                           PLObject* value);
    static void WriteAffine(PLObject* value, PLContext* ctx, const ZerovaGL::ZGLAffine& affine);
};

}  // namespace Pellion
