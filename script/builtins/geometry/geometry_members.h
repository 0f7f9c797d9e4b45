// The members of the geometry records Size, Rect, Vector2D and Affine that
// work on `this` through its members by name (so they accept any object
// with such members), the Affine members over pointer arguments, and the
// engine helpers that read and write vectors and affine transforms held in
// script objects.
//
// The record classes themselves (geometry_classes.h) are structure classes
// over byte buffers; they declare these members beside their constructors
// and fields.
#pragma once

#include "graphics/paint/paint_parameter.h"

namespace Pellion {

class PLClass;
class PLContext;
class PLObject;

namespace geometry {

// The identity transform.
inline constexpr ZerovaGL::ZGLAffine kIdentity = {1, 0, 0, 1, 0, 0};

// The two singles at a typed or structured pointer's window ((0, 0) when
// it holds fewer than 8 bytes), or else the members "x" and "y" of the
// value as singles (0 for a missing one).
void ReadVector2D(float out[2], PLContext* ctx, PLObject* value);
// Stores the two singles at a pointer's window (nothing when it holds fewer
// than 8 bytes), or else sets the members "x" and "y"; a member that cannot
// be written is skipped.
void WriteVector2D(PLObject* value, PLContext* ctx, const float vector[2]);
// The identity with each element replaced by the value's member of that
// name ("a11", "a21", "a12", "a22", "a13", "a23") when it gives a number.
ZerovaGL::ZGLAffine ReadAffine(PLContext* ctx, PLObject* value);
// Sets the six members in the order a11, a21, a12, a22, a13, a23.
void WriteAffine(PLObject* value, PLContext* ctx, const ZerovaGL::ZGLAffine& affine);

// Declare the members into a class object (DeclareMembers of each record
// class).
void DeclareSizeMembers(PLClass* cls, PLContext* ctx);
void DeclareRectMembers(PLClass* cls, PLContext* ctx);
void DeclareVector2DMembers(PLClass* cls, PLContext* ctx);
void DeclareAffineMembers(PLClass* cls, PLContext* ctx);

}  // namespace geometry

}  // namespace Pellion
