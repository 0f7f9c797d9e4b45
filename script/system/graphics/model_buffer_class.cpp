// ModelBuffer: 3D models for scripts, loaded, built from indexed triangle
// lists, changed and saved.
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/system/graphics/model_classes.h"

// Binds an engine model to a script object and forwards script calls to it. The constructor
// attaches a new S3DModelBuffer to the wrapper; the other natives fetch that model through
// CastThis, and give up with nullptr when it yields none. They convert their arguments and make
// one engine call, whose status becomes a script boolean except where the method returns a
// library, a count or nothing. The two triangle list natives share one reader that measures the
// script's arrays first, because the engine receives bare pointers.
PL_IMPLEMENT_CLASS(PLModelBufferClass, PLClass);

namespace Pellion {

using ZerovaGL::S3DModelBuffer;

namespace {

// A text argument: null when absent or empty.
const char16_t* TextOrNone(PLObject** args, u32 count, u32 index, SSystem::SString& text) {
    // The pointer returned lives inside `text`, so the caller must keep that string alive until
    // the engine call has finished with it.
    return NativeText(args, count, index, text) && text.GetLength() ? text.GetText() : nullptr;
}

// The engine object is created only after the wrapper has been confirmed, so a wrong this
// allocates nothing.
PLObject* ModelInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"ModelBuffer.<init> の this が ModelBuffer ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new S3DModelBuffer));
    return nullptr;
}

PLObject* ModelLoad(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    // `path` is a named local so that the pointer from GetText stays valid for the whole LoadModel
    // call.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SSystem::SString mime;
    return StatusAnswer(ctx, model->LoadModel(path.GetText(), TextOrNone(args, count, 1, mime)));
}

PLObject* ModelRead(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    // Both readModel overloads, InputStream and RandomAccessFile, arrive here. An argument that
    // yields no stream answers false instead of raising an error.
    SSystem::SFileInterface* file = StreamArgument(args, count, 0);
    if (!file)
        return ctx->NewBoolean(false);
    SSystem::SString mime;
    return StatusAnswer(ctx, model->ReadModel(file, TextOrNone(args, count, 1, mime)));
}

PLObject* ModelSave(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    // Two strings are needed because both texts are in use during the same call; with a single
    // one, the second argument would overwrite the first.
    SSystem::SString mime, imageMime;
    return StatusAnswer(ctx, model->SaveModel(path.GetText(), TextOrNone(args, count, 1, mime),
                                              TextOrNone(args, count, 2, imageMime)));
}

PLObject* ModelWrite(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    SSystem::SFileInterface* file = StreamArgument(args, count, 0);
    if (!file)
        return ctx->NewBoolean(false);
    SSystem::SString mime, imageMime;
    return StatusAnswer(ctx, model->WriteModel(file, TextOrNone(args, count, 1, mime),
                                               TextOrNone(args, count, 2, imageMime)));
}

// getTextureLibrary (data 0) and getMaterialLibrary (1): wrappers that
// borrow the model's (or its linked model's) library.
PLObject* ModelLibrary(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    // The data word comes from the method table and selects the library; any value but 0 gives the
    // material library.
    if (data == 0)
        return NewBorrowingWrapper(ctx, u"TextureLibrary", model->GetTextureLibrary());
    return NewBorrowingWrapper(ctx, u"MaterialLibrary", model->GetMaterialLibrary());
}

// The arrays of a triangle list: each present one must hold the bytes its
// counts ask for (worked out in 64 bits).
struct TriangleArrays {
    // Four floats, 16 bytes, for each vertex; the normals use the same size.
    const float* vertices = nullptr;
    const float* normals = nullptr;
    // Two floats, 8 bytes, for each vertex.
    const float* uvs = nullptr;
    const ZerovaGL::S3DColor* colours = nullptr;
    // Three indices, 12 bytes, for each triangle.
    const u32* indices = nullptr;
};

// One array argument: absent (null, or a null pointer) leaves `out` null;
// present, it must hold `bytes`. False when present and short.
template <class T>
bool ArrayArgument(PLObject** args, u32 count, u32 index, u64 bytes, const T*& out) {
    out = nullptr;
    PLObject* value = NativeArgument(args, count, index);
    // Absence counts as success. The caller recognises it by `out` still being null, which is how
    // ReadTriangleArrays enforces the compulsory arrays.
    if (!value || IsNullPointerValue(value))
        return true;
    u8* data = nullptr;
    // The engine reads the elements in place: they must be aligned.
    if (!PointerBytes(value, bytes, data) ||
        reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0)
        return false;
    // When PointerBytes succeeds but leaves no address, this static block stands in. The array
    // then still counts as present, as a null `out` would mean that it was absent.
    static const u8 kNothing[16] = {};
    out = reinterpret_cast<const T*>(data ? data : kNothing);
    return true;
}

// Reads arguments 4 to 8; `required` makes vertices, normals and indices
// compulsory. False when a test fails.
bool ReadTriangleArrays(PLObject** args, u32 count, u32 triangles, u32 vertices, bool required,
                        TriangleArrays& out) {
    // Widened before multiplying: 0x10000000 vertices times 16 would wrap to 0 in 32 bits, and an
    // array of any length would pass the test.
    const u64 v = vertices;
    // For 12 triangles over 24 vertices the arrays need 384, 384, 192, 192 and 144 bytes. The
    // chain stops at the first one that is too short or misaligned, leaving the later pointers
    // null.
    const bool ok = ArrayArgument(args, count, 4, v * 16, out.vertices) &&
                    ArrayArgument(args, count, 5, v * 16, out.normals) &&
                    ArrayArgument(args, count, 6, v * 8, out.uvs) &&
                    ArrayArgument(args, count, 7, v * 8, out.colours) &&
                    ArrayArgument(args, count, 8, u64{triangles} * 12, out.indices);
    // Texture coordinates and colours stay optional even when `required` is set.
    return ok && (!required || (out.vertices && out.normals && out.indices));
}

PLObject* ModelAddTriangles(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    // A missing or unsuitable material answers false, while a bad array further down raises an
    // error.
    auto* material =
        PLNativeObject::NativeAs<ZerovaGL::S3DMaterial>(NativeArgument(args, count, 0));
    if (!material)
        return ctx->NewBoolean(false);
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 1, 0));
    // A negative count turns into a huge unsigned one: -1 vertices become 4294967295 and ask for
    // 68719476720 bytes, which a shorter array fails to hold.
    const u32 triangles = static_cast<u32>(NativeInteger(args, count, 2, 0));
    const u32 vertices = static_cast<u32>(NativeInteger(args, count, 3, 0));
    TriangleArrays arrays;
    // This test must come before the engine call, which is given counts and addresses but no array
    // lengths.
    if (!ReadTriangleArrays(args, count, triangles, vertices, true, arrays)) {
        ctx->RaiseError(u"addIndexedTriangleList 引数ポインタが不正です");
        return nullptr;
    }
    return StatusAnswer(ctx, model->AddIndexedTriangleList(
                                 material, flags, triangles, vertices, arrays.vertices,
                                 arrays.normals, arrays.uvs, arrays.colours, arrays.indices));
}

PLObject* ModelUpdateTriangles(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    if (!model)
        return nullptr;
    const u32 mesh = static_cast<u32>(NativeInteger(args, count, 0, 0));
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 1, 0));
    const u32 triangles = static_cast<u32>(NativeInteger(args, count, 2, 0));
    const u32 vertices = static_cast<u32>(NativeInteger(args, count, 3, 0));
    TriangleArrays arrays;
    // With `required` false, an array the script leaves out reaches the engine as null. An array
    // that is given must still hold all the bytes its count asks for.
    if (!ReadTriangleArrays(args, count, triangles, vertices, false, arrays)) {
        ctx->RaiseError(u"updateIndexedTriangleList 引数ポインタが不正です");
        return nullptr;
    }
    return StatusAnswer(ctx, model->UpdateIndexedTriangleList(
                                 mesh, flags, triangles, vertices, arrays.vertices, arrays.normals,
                                 arrays.uvs, arrays.colours, arrays.indices));
}

PLObject* ModelFlush(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self))
        NBX_IGNORE_STATUS(model->Flush(), "flush reports nothing to scripts");
    return nullptr;
}

PLObject* ModelMeshCount(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self);
    return model ? ctx->NewInteger(model->GetMeshCount(), 7) : nullptr;
}

PLObject* ModelClear(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    if (S3DModelBuffer* model = PLModelBufferClass::CastThis(ctx, self))
        NBX_IGNORE_STATUS(model->ClearBuffer(), "clearing reports nothing to scripts");
    return nullptr;
}

}  // namespace

// The one place where a script's this becomes an engine model. The natives above test the result
// for null before using it.
S3DModelBuffer* PLModelBufferClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<S3DModelBuffer>(ctx, self,
                                                    u"this が ModelBuffer ではありません");
}

void PLModelBufferClass::DeclareMembers(PLContext* ctx) {
    // The template carries no engine object; ModelInit attaches one to the instance being
    // constructed.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // Each entry gives the name, argument count, flags, native, return type and parameter list,
    // with an optional data word last. Names, order and count must agree with the indices the
    // natives read: addIndexedTriangleList declares 9 because its native reads arguments 0 to 8.
    // The two library getters share one native and differ only in their data word.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ModelInit, nullptr, u""},
        {u"loadModel", 2, 0, ModelLoad, u"boolean", u"String file, String mime = null"},
        {u"readModel", 2, kNativeChecksArguments, ModelRead, u"boolean",
         u"InputStream is, String mime = null"},
        {u"readModel", 2, kNativeChecksArguments, ModelRead, u"boolean",
         u"RandomAccessFile file, String mime = null"},
        {u"saveModel", 3, kConstMethod, ModelSave, u"boolean",
         u"String file, String mime = null, String mimeImage = null"},
        {u"writeModel", 3, kConstMethod, ModelWrite, u"boolean",
         u"RandomAccessFile file, String mime = null, String mimeImage = null"},
        {u"getTextureLibrary", 0, kConstMethod, ModelLibrary, u"TextureLibrary", u"", 0},
        {u"getMaterialLibrary", 0, kConstMethod, ModelLibrary, u"MaterialLibrary", u"", 1},
        {u"addIndexedTriangleList", 9, 0, ModelAddTriangles, u"boolean",
         u"Material material, int nFlags,int countPolygon, int countVertex,Vector3D4 vertex, "
         u"Vector3D4 normal,Vector2D uvmap, Color3D color, Uint32Pointer indexed"},
        {u"updateIndexedTriangleList", 9, 0, ModelUpdateTriangles, u"boolean",
         u"int iMesh, int nFlags,int countPolygon, int countVertex,Vector3D4 vertex, "
         u"Vector3D4 normal,Vector2D uvmap, Color3D color, Uint32Pointer indexed"},
        {u"flush", 0, 0, ModelFlush, nullptr, u""},
        {u"getMeshCount", 0, kConstMethod, ModelMeshCount, u"int", u""},
        {u"clearBuffer", 0, 0, ModelClear, nullptr, u""},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
