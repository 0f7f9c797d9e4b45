// The render-context wrappers, their factories and the natives of
// "ZerovaGL::RenderContext". `this` is anything that answers the render
// context interface: the wrappers hand that cast to the context they hold.
// Records in script memory are copied through locals; a record the
// context reads that is null is not read (the call is skipped, 1 where
// the native has a result).
#include <cstring>
#include <vector>

#include "natives/mesh_arguments.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/render3d_objects.h"
#include "render3d/render_context.h"

namespace ULCZerova2 {

// The third argument is the expression that yields the held context. It goes through the getter
// because renderContext is private in RenderContextObject.
ULC_IMPLEMENT_HOLDER_CLASS(RenderContextOwnerObject, RenderContextObject, GetRenderContext())

RenderContextOwnerObject::~RenderContextOwnerObject() {
    // RenderContextObject leaves its pointer alone on destruction, so the owning wrapper has to
    // delete it here. Deleting null does nothing, which covers a wrapper whose maker returned no
    // context. SetRenderContext only overwrites the pointer, so swapping contexts on an owner
    // means dealing with the old one first.
    delete GetRenderContext();
}

}  // namespace ULCZerova2

using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::SlotReal;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslatePointer;
using ULCZerova2Processor::Context;
using ZerovaGL::S3DMatrix;
using ZerovaGL::S3DRenderContextInterface;
using ZerovaGL::S3DVector;

namespace {

// The argument must be a string literal, because the text is built by joining adjacent literals:
// RC_THIS(u"SetCamera") gives "invalid this pointer at RenderContext::SetCamera". The natives
// return such a text on a bad argument and null otherwise.
#define RC_THIS(method) u"invalid this pointer at RenderContext::" method
#define RC_POINTER(method) u"invalid pointer for RenderContext::" method

// Wrappers keep this pointer without copying the text, so it has to outlive them; a
// namespace-scope array does.
constexpr char16_t kRenderContextClass[] = u"ZerovaGL::RenderContext";

// Handed to the shared mesh natives so that their messages name RenderContext. The texts are
// matched to the fields of MeshTexts by position, so their order matters.
const ULCZerova2::MeshTexts kRenderContextTexts = {
    u"invalid object pointer at RenderContext::AddIndexedTriangleList",
    u"invalid object pointer at RenderContext::AddTriangleStrip",
    u"invalid object pointer at RenderContext::AddVertexBuffer",
};

// Null when the object in the slot does not answer the render context interface, as with a wrapper
// that holds no context. Callers test the result before they look at any other argument.
S3DRenderContextInterface* Context3D(Context* context, u64 slot) {
    return ThisObject<S3DRenderContextInterface>(context, slot);
}

ZerovaGL::ZGLImageObject* RenderImageArgument(Context* context, u64 slot) {
    return ULCZerova2::ObjectArgument<ZerovaGL::ZGLImageObject>(context, slot);
}

// A record the context reads: false (with `message`) when the pointer is
// not good; `given` false for a null pointer.
template <class Record>
bool ReadRecord(Context* context, u64 slot, Record& out, bool* given) {
    // Three outcomes: a bad pointer returns false, and the native reports its text; a good null
    // pointer returns true with `given` false and leaves `out` untouched; any other good pointer
    // returns true with `given` true and `out` filled. Callers must test both before using `out`.
    const ScriptPointer pointer = TranslatePointer(context, slot, sizeof(Record));
    *given = !pointer.IsNull() && pointer.good;
    // Copying bytes puts no alignment demand on the script's pointer and needs a Record that is
    // trivially copyable.
    if (*given)
        std::memcpy(&out, pointer.host, sizeof(Record));
    return pointer.good;
}

// A record the context writes, copied out after the call.
template <class Record>
struct OutRecord {
    // The pointer is translated at construction, before the context is called, so a native can
    // refuse a bad one while nothing has been changed. Test good() first, then pass &value to the
    // context, then call Store().
    OutRecord(Context* context, u64 slot)
        : pointer(TranslatePointer(context, slot, sizeof(Record))) {}
    bool good() const { return pointer.good; }
    // A null pointer means the script does not want this record, so nothing is written. Call this
    // only after good() was true, since the host address is used without another test.
    void Store() const {
        if (!pointer.IsNull())
            std::memcpy(pointer.host, &value, sizeof(Record));
    }
    ScriptPointer pointer;
    // Value-initialised, so a plain field that the context leaves unset reaches the script as zero
    // and not as leftover stack bytes.
    Record value{};
};

}  // namespace

extern "C" {

// Type 0 is the default context. The wrapper is returned even if CreateContext gives null; casting
// it to the render context interface then fails, and natives called on it report an invalid this
// pointer.
ULCZerova2::Object* ulc_new_object_ZerovaGL_RenderContext(Context*, u32) {
    return ULCZerova2::RenderContextOwnerObject::Make(
        kRenderContextClass, [] { return S3DRenderContextInterface::CreateContext(0); });
}

// Builds the hybrid context directly instead of through CreateContext. The lambda returns it as
// the interface pointer, the type the wrapper stores and later deletes through.
ULCZerova2::Object* ulc_new_object_ZerovaGL_HybridRenderContext(Context*, u32) {
    return ULCZerova2::RenderContextOwnerObject::Make(
        u"ZerovaGL::HybridRenderContext",
        []() -> S3DRenderContextInterface* { return new ZerovaGL::S3DHybridRenderContext; });
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_NewContext(Context* context, const u64* args) {
    const u32 type = SlotUInt32(args[0]);
    auto* wrapper = ULCZerova2::RenderContextOwnerObject::Make(
        kRenderContextClass, [type] { return S3DRenderContextInterface::CreateContext(type); });
    // A type whose context cannot be made (no OpenGL in this program) gives
    // no object rather than one whose every call fails.
    if (wrapper && !wrapper->GetRenderContext()) {
        // The context is null here, so the wrapper's destructor has nothing else to release.
        delete wrapper;
        wrapper = nullptr;
    }
    // Runs on both paths: with null the script receives no object, and the native still ends
    // without an error text, so scripts have to test the result.
    ULCZerova2::ReturnNewObject(context, wrapper);
    return nullptr;
}

// Defines one native per use. For AddMatrixTransformation it produces
// ulc_nakedcall_ZerovaGL_RenderContext_AddMatrixTransformation, and #Name puts the same word into
// both error texts. The work happens in MatrixTransformation on the context's render buffer;
// `call` selects add, set or get. The whole args array is passed on, with `this` still in slot 0.
#define RC_TRANSFORMATION(Name, call)                                                          \
    const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_##Name(Context* context,              \
                                                                const u64* args) {             \
        S3DRenderContextInterface* rc = Context3D(context, args[0]);                           \
        if (!rc)                                                                               \
            return RC_THIS(u## #Name);                                                         \
        return ULCZerova2::MatrixTransformation(context, args, rc->GetRenderBufferInterface(), \
                                                call, RC_POINTER(u## #Name));                  \
    }
RC_TRANSFORMATION(AddMatrixTransformation, ULCZerova2::TransformationCall::kAdd)
RC_TRANSFORMATION(SetMatrixTransformation, ULCZerova2::TransformationCall::kSet)
RC_TRANSFORMATION(GetMatrixTransformation, ULCZerova2::TransformationCall::kGet)
#undef RC_TRANSFORMATION

#define RC_MESH(Name)                                                              \
    const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_##Name(Context* context,  \
                                                                const u64* args) { \
        S3DRenderContextInterface* rc = Context3D(context, args[0]);               \
        if (!rc)                                                                   \
            return RC_THIS(u## #Name);                                             \
        return ULCZerova2::Name(context, args, rc->GetRenderBufferInterface(),     \
                                kRenderContextTexts);                              \
    }
RC_MESH(AddIndexedTriangleList)
RC_MESH(AddTriangleStrip)
RC_MESH(AddVertexBuffer)
#undef RC_MESH

// Natives that call one operation: `body` uses rc and args; `result`
// places r0 (or nothing).
#define RC_SIMPLE(Name, body)                                                      \
    const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_##Name(Context* context,  \
                                                                const u64* args) { \
        S3DRenderContextInterface* rc = Context3D(context, args[0]);               \
        if (!rc)                                                                   \
            return RC_THIS(u## #Name);                                             \
        body;                                                                      \
        return nullptr;                                                            \
    }
RC_SIMPLE(GetParallax, ULCZerova2::ReturnReal(context, rc->GetParallax()))
RC_SIMPLE(SetParallax, rc->SetParallax(SlotReal(args[1]), SlotReal(args[2]), SlotReal(args[3])))
RC_SIMPLE(SetZClipRange, rc->SetZClipRange(SlotReal(args[1]), SlotReal(args[2])))
RC_SIMPLE(SetFog, rc->SetFog(SlotUInt32(args[1]), SlotReal(args[2]), SlotReal(args[3])))
RC_SIMPLE(EnableFog, rc->EnableFog(ULCZerova2::SlotBoolean(args[1])))
RC_SIMPLE(SetShadingFlag, rc->SetShadingFlag(args[1]))
RC_SIMPLE(GetShadingFlag, ULCZerova2::ReturnValue(context, rc->GetShadingFlag()))
RC_SIMPLE(SetEnvironmentMappingImage,
          rc->SetEnvironmentMappingImage(RenderImageArgument(context, args[1]),
                                         SlotUInt32(args[2])))
RC_SIMPLE(SetOffsetBorderColor, rc->SetOffsetBorderColor(SlotUInt32(args[1])))
RC_SIMPLE(SetOffsetBorderCoefficient,
          rc->SetOffsetBorderCoefficient(static_cast<float>(SlotReal(args[1])),
                                         static_cast<float>(SlotReal(args[2]))))
RC_SIMPLE(CurrentParallaxView,
          ULCZerova2::ReturnValue(context, static_cast<u32>(rc->CurrentParallaxView())))
RC_SIMPLE(SelectParallaxView,
          ULCZerova2::ReturnResult(context,
                                   static_cast<i32>(rc->SelectParallaxView(SlotInt32(args[1])))))
RC_SIMPLE(SetRenderingBufferSize,
          ULCZerova2::ReturnResult(
              context, static_cast<i32>(rc->SetRenderingBufferSize(SlotInt32(args[1])))))
RC_SIMPLE(Begin3DRenderer,
          ULCZerova2::ReturnResult(context, static_cast<i32>(rc->Begin3DRenderer(args[1]))))
RC_SIMPLE(End3DRenderer,
          ULCZerova2::ReturnResult(context, static_cast<i32>(rc->End3DRenderer(args[1]))))
#undef RC_SIMPLE

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetProjectionScreen(Context* context,
                                                                         const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetProjectionScreen");
    ZerovaGL::S3DProjectionScreen screen;
    bool given = false;
    if (!ReadRecord(context, args[1], screen, &given))
        return RC_POINTER(u"SetProjectionScreen");
    // With a null screen the context is not called and the script gets 1. The scale in slot 2 is
    // read only when the call is made.
    ULCZerova2::ReturnResult(
        context, given ? static_cast<i32>(rc->SetProjectionScreen(&screen, SlotReal(args[2]))) : 1);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_GetProjectionScreen(Context* context,
                                                                         const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"GetProjectionScreen");
    OutRecord<ZerovaGL::S3DProjectionScreen> screen(context, args[1]);
    OutRecord<double> scale(context, args[2]);
    // Both pointers are tested before the call, so a bad second one leaves the first record
    // unwritten too.
    if (!screen.good() || !scale.good())
        return RC_POINTER(u"GetProjectionScreen");
    const NBXError result = rc->GetProjectionScreen(&screen.value, &scale.value);
    // The records are stored whatever the result says, so a script should check the result before
    // it trusts them. Each is stored on its own: passing null for the scale still delivers the
    // screen.
    screen.Store();
    scale.Store();
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_GetPerspectiveMatrix(Context* context,
                                                                          const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"GetPerspectiveMatrix");
    // Gives the 16 floats one record type, so OutRecord checks and copies all 64 bytes together.
    struct Matrix {
        float m[16];
    };
    OutRecord<Matrix> matrix(context, args[1]);
    if (!matrix.good())
        return RC_POINTER(u"GetPerspectiveMatrix");
    const bool made = rc->GetPerspectiveMatrix(matrix.value.m);
    // Copied out even when `made` is false; the returned boolean tells the script whether the
    // matrix counts.
    matrix.Store();
    ULCZerova2::ReturnBoolean(context, made);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetCamera(Context* context, const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetCamera");
    S3DMatrix rotation;
    S3DVector position;
    bool rotationGiven = false, positionGiven = false;
    // The test stops at the first bad pointer, so the position is not read when the rotation
    // fails. Nothing has reached the context by then.
    if (!ReadRecord(context, args[1], rotation, &rotationGiven) ||
        !ReadRecord(context, args[2], position, &positionGiven))
        return RC_POINTER(u"SetCamera");
    // The camera is set from both records or not at all: if either is null it stays as it was, and
    // the script gets no error.
    if (rotationGiven && positionGiven)
        rc->SetCamera(&rotation, &position);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_GetCamera(Context* context, const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"GetCamera");
    OutRecord<S3DMatrix> rotation(context, args[1]);
    OutRecord<S3DVector> position(context, args[2]);
    if (!rotation.good() || !position.good())
        return RC_POINTER(u"GetCamera");
    // The context always receives two real addresses, even if the script passed null for one of
    // them; Store() then drops the unwanted half.
    rc->GetCamera(&rotation.value, &position.value);
    rotation.Store();
    position.Store();
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetLightEntries(Context* context,
                                                                     const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetLightEntries");
    // The script's count and the entry size are checked together as one range. From here on
    // entries.count is used, not the raw slot.
    const ULCZerova2::CountedPointer entries = ULCZerova2::TranslateCounted(
        context, args[1], SlotUInt32(args[2]), sizeof(ZerovaGL::S3DLightEntry));
    if (!entries.good)
        return RC_POINTER(u"SetLightEntries");
    std::vector<ZerovaGL::S3DLightEntry> lights(entries.count);
    // Skipped for an empty list, because memcpy requires valid pointers even for zero bytes.
    if (entries.count)
        std::memcpy(lights.data(), entries.host, lights.size() * sizeof(ZerovaGL::S3DLightEntry));
    // An empty list goes to the context as null with count 0. Otherwise the pointer refers to the
    // local vector and is good only until this native returns.
    rc->SetLightEntries(lights.empty() ? nullptr : lights.data(), entries.count);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetShadowMap(Context* context,
                                                                  const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetShadowMap");
    ZerovaGL::S3DShadowView view;
    bool given = false;
    // The view in slot 3 is read first because it decides whether the call happens at all; the two
    // images in slots 2 and 4 are looked up only after that.
    if (!ReadRecord(context, args[3], view, &given))
        return RC_POINTER(u"SetShadowMap");
    // The result of SetShadowMap is dropped, so the script cannot tell a refused map from an
    // accepted one or from a null view.
    if (given)
        (void)rc->SetShadowMap(SlotInt32(args[1]), RenderImageArgument(context, args[2]), &view,
                               RenderImageArgument(context, args[4]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetRayTracingParameter(Context* context,
                                                                            const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetRayTracingParameter");
    ZerovaGL::S3DRayTracingParameter parameter;
    bool given = false;
    if (!ReadRecord(context, args[1], parameter, &given))
        return RC_POINTER(u"SetRayTracingParameter");
    // A null record keeps the current parameters; it does not reset them.
    if (given)
        rc->SetRayTracingParameter(&parameter);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_SetEnvironmentMappingMatrix(Context* context,
                                                                                 const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"SetEnvironmentMappingMatrix");
    // Twelve floats, 48 bytes, against the 64 of GetPerspectiveMatrix: the two records are not
    // interchangeable.
    struct Matrix {
        float m[12];
    } matrix;
    bool given = false;
    if (!ReadRecord(context, args[1], matrix, &given))
        return RC_POINTER(u"SetEnvironmentMappingMatrix");
    if (given)
        rc->SetEnvironmentMappingMatrix(matrix.m);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_RenderContext_GetRenderingCapacity(Context* context,
                                                                          const u64* args) {
    S3DRenderContextInterface* rc = Context3D(context, args[0]);
    if (!rc)
        return RC_THIS(u"GetRenderingCapacity");
    OutRecord<ZerovaGL::S3DRenderingCapacity> capacity(context, args[1]);
    if (!capacity.good())
        return RC_POINTER(u"GetRenderingCapacity");
    // Nothing is returned besides the record, so with a null pointer the query has no visible
    // effect for the script.
    rc->GetRenderingCapacity(&capacity.value);
    capacity.Store();
    return nullptr;
}

}  // extern "C"
