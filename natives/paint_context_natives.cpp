// The paint-context wrappers, the factory and the natives of
// "ZerovaGL::PaintContext". `this` is anything that answers the paint
// context interface. Records in script memory are copied through locals:
// script addresses need not be aligned.
#include <cstring>
#include <vector>

#include "graphics/object/image_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/paint_context_object.h"
#include "natives/script_image_buffer.h"
#include "raster/paint/paint_context_interface.h"

// Lets compiled scripts create paint contexts and draw through them. Apart from the two creation
// functions, each native takes `this` from slot 0, resolves it to ZGLPaintContextInterface, turns
// the remaining slots into engine values and makes one call on the interface. Its outcome goes
// back through the script context, while the C++ return value only tells whether the call ran:
// null for yes, a text for a bad `this` or pointer. A script pointer has to be translated, then
// tested with `good`, then for null, before its memory is touched. Locals that hold copied records
// must live until the engine call returns.
NBX_IMPLEMENT_CLASS(ULCZerova2::PaintContextObject, ULCZerova2::ULCVolatileObject);

namespace ULCZerova2 {

// The last argument names the member that answers casts the wrapper itself cannot. ThisObject
// reaches the paint interface this way, although PaintContextOwnerObject does not derive from it.
ULC_IMPLEMENT_HOLDER_CLASS(PaintContextOwnerObject, PaintContextObject, buffer)

void PaintContextOwnerObject::OnRelease(VirtualMachine* vm, Context* context) {
    // The constructor accepts a null buffer, so it is tested before use, and a context with no
    // target has nothing to detach. The detach result is dropped because a release has nobody to
    // report it to. The buffer itself stays alive here; the destructor deletes it.
    if (buffer && buffer->GetTargetImage())
        (void)buffer->DetachTargetImage();
    PaintContextObject::OnRelease(vm, context);
}

// The wrapper is built first around a null buffer and then takes the new one, so the buffer has an
// owner as soon as it exists. The caller receives the wrapper and must hand it on to the machine.
PaintContextOwnerObject* PaintContextOwnerObject::Make() {
    auto* wrapper = new PaintContextOwnerObject(nullptr);
    if (wrapper)
        wrapper->buffer = new ZerovaGL::ZGLPaintBuffer;
    return wrapper;
}

}  // namespace ULCZerova2

using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLPaintContextInterface;
using ZerovaGL::ZGLPaintParameter;

namespace {

// Adjacent literals join into one, so `method` has to be a u"" literal and not a variable. The
// joined text has static storage, which lets a native return it without anyone freeing it.
#define PAINT_THIS(method) u"invalid this pointer at PaintContext::" method
#define PAINT_POINTER(method) u"invalid pointer for PaintContext::" method

// The 56-byte paint parameter of scripts.
struct ZGLScriptPaintParameter {
    // Scripts pass 64 flag bits, but the engine record of a single draw keeps the low 32.
    u64 flags;
    i32 x;
    i32 y;
    i32 transparency;
    float zOrder;
    u32 colorParam;
    // Fills the gap after seven 4-byte fields and flags, so that `affine` sits at offset 32, a
    // multiple of eight.
    u32 unused0;
    // A script address, not a host pointer: it must go through TranslatePointer before it is read.
    // The same holds for `vertices`.
    u64 affine;
    u64 vertices;
    // Counts points, not floats: each point is two floats, 8 bytes.
    u32 vertexCount;
    u32 unused1;
};
// The natives translate and copy exactly this many bytes of script memory. A field added or
// resized here would shift what scripts wrote, so the build stops instead.
static_assert(sizeof(ZGLScriptPaintParameter) == 56);

// The engine record of a script paint parameter: flags, position,
// transparency, z order and colour operand.
ZGLPaintParameter ConvertParameter(const void* script, ZGLScriptPaintParameter& in) {
    // `in` is an output too: DrawImage goes on to read the matrix and vertex addresses from it.
    // Those two are left out of the engine record here because they still need a context to
    // translate them.
    std::memcpy(&in, script, sizeof in);
    ZGLPaintParameter out;
    // The upper half is cut off: 0x100000003 becomes 3.
    out.nFlags = static_cast<u32>(in.flags);
    out.ptPaint = {in.x, in.y};
    out.nTransparency = in.transparency;
    out.zOrder = in.zOrder;
    out.rgbColorParam = in.colorParam;
    return out;
}

// An image argument: null when it does not resolve.
ZGLImageObject* ImageArgument(Context* context, u64 slot) {
    return ULCZerova2::ObjectArgument<ZGLImageObject>(context, slot);
}

// The reference of the script object behind an engine image, 0 for none.
void ReturnImageReference(Context* context, ZGLImageObject* image) {
    // The cast runs from the engine image to the script object that stands behind it. The null
    // test comes first because the cast is a method call on the image.
    const auto* object =
        image ? static_cast<ULCZerova2::Object*>(image->DynamicCast(&ULCZerova2::Object::classInfo))
              : nullptr;
    ULCZerova2::ReturnReference(context, object);
}

// A matrix of six floats from script memory.
bool ReadAffine(const ScriptPointer& pointer, ZGLAffine& out) {
    // False covers both a null and a bad pointer. A caller that wants an error for the bad one has
    // to test `good` itself beforehand, as the two transformation natives do; DrawImage lets both
    // mean "no matrix".
    if (pointer.IsNull() || !pointer.good)
        return false;
    std::memcpy(&out, pointer.host, sizeof out);
    return true;
}

}  // namespace

extern "C" {

// Serves the machine's generic object creation and returns the bare object. NewContext makes the
// same kind of object but delivers it through ReturnNewObject as the result of a script call.
ULCZerova2::Object* ulc_new_object_ZerovaGL_PaintContext(Context*, u32) {
    return ULCZerova2::PaintContextOwnerObject::Make();
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_NewContext(Context* context, const u64*) {
    ULCZerova2::ReturnNewObject(context, ULCZerova2::PaintContextOwnerObject::Make());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_GetTargetImage(Context* context,
                                                                   const u64* args) {
    // Null means that slot 0 holds nothing that answers the paint context interface. This test
    // stands first in the natives that take `this`, so a bad one ends the call before another slot
    // is read.
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"GetTargetImage");
    // A context without a target gives the script reference 0, not an error.
    ReturnImageReference(context, paint->GetTargetImage());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_GetTargetZBuffer(Context* context,
                                                                     const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"GetTargetZBuffer");
    ReturnImageReference(context, paint->GetTargetZBuffer());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_GetViewPort(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"GetViewPort");
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(Rect));
    // `good` and null are separate questions: a pointer that fails to translate ends the call with
    // a text, while a null one passes this test and is answered below with result code 1, without
    // asking the context.
    if (!out.good)
        return PAINT_POINTER(u"GetViewPort");
    if (out.IsNull()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // The script's rectangle is loaded first, since the copy back below runs whatever the result.
    // If the engine fails and leaves `view` alone, the script finds its own values unchanged.
    Rect view;
    std::memcpy(&view, out.host, sizeof view);
    const NBXError result = paint->GetViewPort(&view);
    std::memcpy(out.host, &view, sizeof view);
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_AttachTargetImage(Context* context,
                                                                      const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"AttachTargetImage");
    Rect view;
    // `view` is filled only when this is true, so the flag, not the rectangle, decides between an
    // address and null. A rectangle that cannot be read counts as not given and does not stop the
    // attach.
    const bool viewed = ULCZerova2::ReadOptionalRect(context, args[3], view);
    // Either image may arrive as null, when its slot does not resolve; the interface then decides
    // what that means and its code is returned.
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->AttachTargetImage(ImageArgument(context, args[1]),
                                                           ImageArgument(context, args[2]),
                                                           viewed ? &view : nullptr)));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_DetachTargetImage(Context* context,
                                                                      const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"DetachTargetImage");
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->DetachTargetImage()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_AddTransformation(Context* context,
                                                                      const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"AddTransformation");
    const ScriptPointer matrix = TranslatePointer(context, args[1], sizeof(ZGLAffine));
    // Only a bad address is an error. A null matrix is a valid argument and travels on to the
    // interface as null.
    if (!matrix.good)
        return PAINT_POINTER(u"AddTransformation");
    ZGLAffine affine;
    // With bad pointers already turned away, false can only mean that the script passed null.
    const bool given = ReadAffine(matrix, affine);
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->AddTransformation(
                                          given ? &affine : nullptr, SlotUInt32(args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_SetTransformation(Context* context,
                                                                      const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"SetTransformation");
    const ScriptPointer matrix = TranslatePointer(context, args[1], sizeof(ZGLAffine));
    if (!matrix.good)
        return PAINT_POINTER(u"SetTransformation");
    ZGLAffine affine;
    // Matrix and slot 2 are read just as in AddTransformation; the two natives differ only in the
    // interface method they call, so a change to the reading belongs in both.
    const bool given = ReadAffine(matrix, affine);
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->SetTransformation(
                                          given ? &affine : nullptr, SlotUInt32(args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_CurrentAffine(Context* context,
                                                                  const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"CurrentAffine");
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(ZGLAffine));
    if (!out.good)
        return PAINT_POINTER(u"CurrentAffine");
    // Start values make sure that six defined floats reach the script even when the call below
    // writes nothing.
    ZGLAffine affine{1, 0, 0, 1, 0, 0};
    const NBXError result = paint->CurrentAffine(&affine);
    // A null output is not refused here: the context is still asked and its result code still
    // returned, only the copy is left out. GetViewPort, by contrast, stops early on null.
    if (!out.IsNull())
        std::memcpy(out.host, &affine, sizeof affine);
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_CurrentTransparency(Context* context,
                                                                        const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"CurrentTransparency");
    // This is a value, not a result code, hence ReturnValue. The cast fixes its width at 32
    // unsigned bits, whatever type the interface uses.
    ULCZerova2::ReturnValue(context, static_cast<u32>(paint->CurrentTransparency()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_PushTransformation(Context* context,
                                                                       const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"PushTransformation");
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->PushTransformation()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_PopTransformation(Context* context,
                                                                      const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"PopTransformation");
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->PopTransformation()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_ResetTransformation(Context* context,
                                                                        const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"ResetTransformation");
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->ResetTransformation()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_SetPaintFlags(Context* context,
                                                                  const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"SetPaintFlags");
    // The whole 64-bit slot is passed on, unlike the flags of a paint parameter, which are cut to
    // 32 bits. Nothing is written back as a result.
    paint->SetPaintFlags(args[1]);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_GetPaintFlags(Context* context,
                                                                  const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"GetPaintFlags");
    ULCZerova2::ReturnValue(context, paint->GetPaintFlags());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_FillClearTarget(Context* context,
                                                                    const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"FillClearTarget");
    // Slot 1 is narrowed to 32 bits, but slot 2 goes through with all 64.
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->FillClearTarget(SlotUInt32(args[1]), args[2])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_FillRectangle(Context* context,
                                                                  const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"FillRectangle");
    // Slots 1 to 4 and 7 are read as signed, so negative values survive; slot 5 is unsigned and
    // slot 6 is a real number. The order must match the script's declaration, as nothing in the
    // slots tells their types apart.
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->FillRectangle(
                     SlotInt32(args[1]), SlotInt32(args[2]), SlotInt32(args[3]), SlotInt32(args[4]),
                     SlotUInt32(args[5]), ULCZerova2::SlotReal(args[6]), SlotInt32(args[7]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_FillPolygon(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"FillPolygon");
    // The element size is 8, one point of two floats: a triangle needs 24 readable bytes.
    const ULCZerova2::CountedPointer points =
        ULCZerova2::TranslateCounted(context, args[1], SlotUInt32(args[2]), 8);
    if (!points.good)
        return PAINT_POINTER(u"FillPolygon");
    // The count is widened before it is doubled. In 32 bits, 0x80000000 points would double to 0
    // and leave a vector too small for the copy.
    std::vector<float> pairs(std::size_t{points.count} * 2);
    // An empty list may come without any host memory, so nothing is copied then, and the engine
    // gets null with a count of 0.
    if (points.count)
        std::memcpy(pairs.data(), points.host, pairs.size() * sizeof(float));
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->FillPolygon(
                     pairs.empty() ? nullptr : pairs.data(), points.count, SlotUInt32(args[3]),
                     ULCZerova2::SlotReal(args[4]), SlotInt32(args[5]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_DrawImage(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"DrawImage");
    const ScriptPointer script =
        TranslatePointer(context, args[1], sizeof(ZGLScriptPaintParameter));
    // A bad parameter address ends the call with a text; a null one is a normal call that returns
    // code 3.
    if (!script.good)
        return PAINT_POINTER(u"DrawImage");
    // Without a parameter there is nothing to draw with.
    if (script.IsNull()) {
        ULCZerova2::ReturnResult(context, 3);
        return nullptr;
    }
    ZGLScriptPaintParameter in;
    // `in` stays in scope because the matrix and outline below are found through the addresses it
    // holds.
    ZGLPaintParameter param = ConvertParameter(script.host, in);
    // Declared at this level since `param` keeps only its address: it must outlive DrawImage. A
    // matrix that cannot be read leaves pAffine as the record's constructor set it, and the image
    // is still drawn.
    ZGLAffine affine;
    if (ReadAffine(TranslatePointer(context, in.affine, sizeof affine), affine))
        param.pAffine = &affine;
    // An outline that does not translate is no outline: null with no
    // vertices, never null with a count.
    std::vector<float> outline;
    if (in.vertices != 0 && in.vertexCount != 0) {
        // Four vertices ask for 32 bytes. The address and the whole length are checked together,
        // so an outline that is only partly readable is dropped entirely.
        const ScriptPointer vertices =
            TranslatePointer(context, in.vertices, ULCZerova2::ArrayBytes(in.vertexCount, 8));
        if (vertices.good && vertices.host) {
            // Sized once, before its address is taken: a later resize could move the floats and
            // leave pVertices pointing at freed memory.
            outline.resize(std::size_t{in.vertexCount} * 2);
            std::memcpy(outline.data(), vertices.host, outline.size() * sizeof(float));
            // Pointer and count are set together or not at all.
            param.pVertices = outline.data();
            param.countVertex = in.vertexCount;
        }
    }
    Rect clip;
    // The clip sits in slot 3, after the image in slot 2. An unreadable clip means drawing without
    // one.
    const bool clipped = ULCZerova2::ReadOptionalRect(context, args[3], clip);
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->DrawImage(&param, ImageArgument(context, args[2]),
                                                   clipped ? &clip : nullptr)));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_DrawMesh(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"DrawMesh");
    const u32 width = SlotUInt32(args[3]);
    const u32 height = SlotUInt32(args[4]);
    // (width + 1) x (height + 1) points of two floats each.
    const u64 points = (u64{width} + 1) * (u64{height} + 1);
    // A mesh of width 2 and height 1 has 3 x 2 = 6 points, so 48 bytes and 12 floats. One is added
    // after widening to 64 bits, so a width of 0xFFFFFFFF gives 2^32 and not 0.
    const u64 bytes = ULCZerova2::ArrayBytes(points, 8);
    // Copies one mesh into `out` and returns a pointer into it, or null for a zero slot or a mesh
    // that does not lie fully in readable memory. The pointer is good only as long as `out` lives
    // and is not resized.
    auto readMesh = [&](u64 slot, std::vector<float>& out) -> const float* {
        const void* host = ULCZerova2::OptionalPointer(context, slot, bytes);
        if (!host || slot == 0)
            return nullptr;
        out.resize(static_cast<std::size_t>(points) * 2);
        std::memcpy(out.data(), host, static_cast<std::size_t>(bytes));
        return out.data();
    };
    // One vector for each mesh, both kept until DrawMesh returns, because the pointers below look
    // into them.
    std::vector<float> dstCopy, srcCopy;
    const float* dstMesh = readMesh(args[1], dstCopy);
    // The source mesh may be missing: its null goes on to the engine, while a missing destination
    // mesh ends the call below.
    const float* srcMesh = readMesh(args[2], srcCopy);
    const ScriptPointer script =
        TranslatePointer(context, args[5], sizeof(ZGLScriptPaintParameter));
    // Tested before the destination mesh, so a bad parameter address gives the text even when the
    // mesh is missing as well.
    if (!script.good)
        return PAINT_POINTER(u"DrawMesh");
    // The destination mesh and the parameter are what the engine draws
    // with: without them nothing is drawn.
    if (script.IsNull() || !dstMesh) {
        ULCZerova2::ReturnResult(context, 3);
        return nullptr;
    }
    ZGLScriptPaintParameter in;
    // The record's matrix and outline addresses are not followed for a mesh, so pAffine and
    // pVertices keep their initial values. `in` serves only as the conversion's scratch space.
    const ZGLPaintParameter param = ConvertParameter(script.host, in);
    Rect clip;
    const bool clipped = ULCZerova2::ReadOptionalRect(context, args[7], clip);
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(paint->DrawMesh(dstMesh, srcMesh, width, height, &param,
                                                  ImageArgument(context, args[6]),
                                                  clipped ? &clip : nullptr)));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_Flush(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"Flush");
    // There are no further arguments, so a bad `this` is the only script error; a failure in the
    // engine comes back as the result code.
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->Flush()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_PaintContext_Finish(Context* context, const u64* args) {
    auto* paint = ThisObject<ZGLPaintContextInterface>(context, args[0]);
    if (!paint)
        return PAINT_THIS(u"Finish");
    // The engine's code reaches the script unchanged apart from the cast to i32.
    ULCZerova2::ReturnResult(context, static_cast<i32>(paint->Finish()));
    return nullptr;
}

}  // extern "C"
