// ImageComposition: the layers of a Photoshop document for scripts, each
// an ImageComposition.Layer (an Image) that the composition lends.
#include "runtime/parse/parser_error.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/system/graphics/image_classes.h"

// Binds script classes to the engine's composition and layer objects. Apart from the two
// constructors, each native turns `self` into its engine object through a CastThis, gives up with
// null if that fails, and wraps the result as a script value. The tables in the two DeclareMembers
// methods tie script names to these natives, and a data word in a table row lets one native serve
// several methods. Layers reached through a composition or another layer are lent, not copied, so
// their wrappers depend on the composition staying alive and unchanged.
PL_IMPLEMENT_CLASS(PLImageCompositionClass, PLClass);
PL_IMPLEMENT_CLASS(PLImageCompositionClass::LayerClass, PLClass);

namespace Pellion {

using ZerovaGL::ZGLImageComposition;
using Layer = ZerovaGL::ZGLImageComposition::Layer;

namespace {

constexpr char16_t kLayerClassName[] = u"ImageComposition.Layer";

// A new wrapper that borrows the layer: it empties when the composition
// deletes the layer (a second read, or the composition's end).
PLObject* LendLayer(PLContext* ctx, Layer* layer) {
    // A null layer gives a null script value here, not an empty wrapper; LayerGetParent bypasses
    // this function because it wants the empty wrapper.
    return layer ? NewBorrowingWrapper(ctx, kLayerClassName, layer) : nullptr;
}

// An index argument read as unsigned, so that negative ones are out of
// range.
u32 IndexArgument(PLObject** args, u32 count) {
    // For example, -1 becomes 4294967295, so the callers' single test `index < count` rejects it
    // along with indices that are too large.
    return static_cast<u32>(NativeInteger(args, count, 0, 0));
}

PLObject* CompositionInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self, u"ImageComposition.<init> の this が ImageComposition ではありません");
    // When CastInitThis refuses `self`, nothing is allocated. The cast to SObject happens while
    // the concrete type is still known, so compositions and layers reach AttachNative as the same
    // base type.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZGLImageComposition));
    return nullptr;
}

PLObject* CompositionLoadPsd(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLImageComposition* composition = PLImageCompositionClass::CastThis(ctx, self);
    if (!composition)
        return nullptr;
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    // The engine reports success as 0, so the comparison turns a status code into true for success
    // and false for any other code.
    return ctx->NewBoolean(composition->LoadPsdFile(path.GetText()) == 0);
}

// Serves both readPsdFile overloads; StreamArgument reduces the InputStream or RandomAccessFile
// argument to one stream interface.
PLObject* CompositionReadPsd(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLImageComposition* composition = PLImageCompositionClass::CastThis(ctx, self);
    if (!composition)
        return nullptr;
    SSystem::SFileInterface* stream = StreamArgument(args, count, 0);
    // Both readPsdFile rows carry kNativeChecksArguments, so the null test is made here. It has to
    // come before ReadPsdFile, and it raises an error where a failed read merely returns false.
    if (!stream) {
        ctx->RaiseError(u"ImageComposition.readPsdFile の引数が null です");
        return nullptr;
    }
    return ctx->NewBoolean(composition->ReadPsdFile(stream) == 0);
}

PLObject* CompositionCanvasSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageComposition* composition = PLImageCompositionClass::CastThis(ctx, self);
    if (!composition)
        return nullptr;
    PLObject* size = ctx->NewObjectOfClass(u"Size");
    // If the Size object could not be created, null is returned and no member is set.
    if (size) {
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"w", composition->GetCanvasWidth()),
                          "Size has w");
        NBX_IGNORE_STATUS(size->SetMemberInteger(ctx, u"h", composition->GetCanvasHeight()),
                          "Size has h");
    }
    return size;
}

// getLayerCount (data 0) and getLayerTreeCount (1).
PLObject* CompositionCount(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    ZGLImageComposition* composition = PLImageCompositionClass::CastThis(ctx, self);
    if (!composition)
        return nullptr;
    // The data word comes from the method table: 0 counts the layer list, 1 the tree list.
    // CompositionLayerAt uses the same numbering, so a count and its accessor must keep equal data
    // words.
    return ctx->NewInteger(data == 0 ? composition->GetLayerCount() : composition->GetTreeCount(),
                           7);
}

// getLayerAt (data 0) and getLayerTreeAt (1).
PLObject* CompositionLayerAt(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                             u32 count) {
    ZGLImageComposition* composition = PLImageCompositionClass::CastThis(ctx, self);
    if (!composition)
        return nullptr;
    const u32 index = IndexArgument(args, count);
    // The index is tested against the count of the same list it then reads, since the two lists
    // have separate counts. With 3 layers, 0 to 2 give a wrapper, while 3 or -1 give null without
    // raising an error.
    if (data == 0)
        return index < composition->GetLayerCount() ? LendLayer(ctx, composition->GetLayer(index))
                                                    : nullptr;
    return index < composition->GetTreeCount() ? LendLayer(ctx, composition->GetTreeEntry(index))
                                               : nullptr;
}

// ---- ImageComposition.Layer ----

Layer* ThisLayer(PLContext* ctx, PLObject* self) {
    return PLImageCompositionClass::LayerClass::CastThis(ctx, self);
}

// A layer constructed by a script is a fresh engine object held by its own wrapper; nothing here
// adds it to a composition.
PLObject* LayerInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper = PLNativeObject::CastInitThis(
        ctx, self,
        u"ImageComposition.Layer.<init> の this が ImageComposition.Layer ではありません");
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new Layer));
    return nullptr;
}

PLObject* LayerGetParent(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    // NewBorrowingWrapper is called directly because LendLayer would turn a null parentGroup into
    // null. A null result therefore means only that no wrapper was made, not that the layer is at
    // the top level.
    Layer* layer = ThisLayer(ctx, self);
    // A top-level layer answers a wrapper that holds nothing.
    return layer ? NewBorrowingWrapper(ctx, kLayerClassName, layer->parentGroup) : nullptr;
}

PLObject* LayerGetName(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    Layer* layer = ThisLayer(ctx, self);
    return layer ? ctx->NewString(layer->name) : nullptr;
}

// The integer fields, by the data word.
enum LayerField : std::uintptr_t {
    // These values are stored in the data column of the layer's method table and come back as the
    // `data` argument of LayerInteger, so both places must use the same enumerators.
    kType,
    kBlendMode,
    kTransparency,
    kChildren,
};

PLObject* LayerInteger(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject**, u32) {
    Layer* layer = ThisLayer(ctx, self);
    if (!layer)
        return nullptr;
    switch (data) {
        case kType:
            return ctx->NewInteger(layer->kind, 7);
        case kBlendMode:
            return ctx->NewInteger(layer->blendMode, 7);
        case kTransparency:
            return ctx->NewInteger(static_cast<u32>(layer->transparency), 7);
        // Serves kChildren, which has no case of its own. A new LayerField value added without a
        // case would also land here and answer the child count.
        default:
            return ctx->NewInteger(layer->GetChildCount(), 7);
    }
}

PLObject* LayerGetPosition(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    Layer* layer = ThisLayer(ctx, self);
    if (!layer)
        return nullptr;
    PLObject* point = ctx->NewObjectOfClass(u"Point");
    if (point) {
        NBX_IGNORE_STATUS(point->SetMemberInteger(ctx, u"x", layer->left), "Point has x");
        NBX_IGNORE_STATUS(point->SetMemberInteger(ctx, u"y", layer->top), "Point has y");
    }
    return point;
}

PLObject* LayerIsVisible(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    Layer* layer = ThisLayer(ctx, self);
    return layer ? ctx->NewBoolean(layer->visible) : nullptr;
}

PLObject* LayerChildAt(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    Layer* layer = ThisLayer(ctx, self);
    if (!layer)
        return nullptr;
    const u32 index = IndexArgument(args, count);
    // A layer without children has a count of 0, so every index gives null. Children are lent
    // under the same terms as layers taken from the composition.
    return index < layer->GetChildCount() ? LendLayer(ctx, layer->GetChild(index)) : nullptr;
}

PLObject* LayerSizeOf(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args, u32 count) {
    Layer* layer = ThisLayer(ctx, self);
    if (!layer)
        return nullptr;
    ZGLRect bounds;
    // The threshold stays signed, unlike an index. When the engine reports no bounds the script
    // gets null, not an empty Rect.
    if (!layer->LayerSizeOf(&bounds, static_cast<int>(NativeInteger(args, count, 0, 0))))
        return nullptr;
    PLObject* rect = ctx->NewObjectOfClass(u"Rect");
    if (rect) {
        // The right and bottom edges are inclusive, hence the + 1: left 10 and right 19 give a
        // width of 10, and equal edges give 1. Widening to i64 before subtracting keeps far-apart
        // 32-bit edges from overflowing.
        const i64 w = i64{bounds.right} - bounds.left + 1;
        const i64 h = i64{bounds.bottom} - bounds.top + 1;
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"x", bounds.left), "Rect has x");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"y", bounds.top), "Rect has y");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"w", w), "Rect has w");
        NBX_IGNORE_STATUS(rect->SetMemberInteger(ctx, u"h", h), "Rect has h");
    }
    return rect;
}

struct CompositionConstant {
    const char16_t* name;
    i64 value;
};

// DeclareMembers defines one integer member on the ImageComposition class for each row. The blend
// rows take the engine's own enumerators, and getBlendMode returns the layer's blendMode
// unconverted, so scripts can compare the two. The layer rows are plain literals, so they do not
// follow a change in the engine's numbering.
constexpr CompositionConstant kCompositionConstants[] = {
    {u"blendPass", ZerovaGL::blendPass},
    {u"blendNormal", ZerovaGL::blendNormal},
    {u"blendDarken", ZerovaGL::blendDarken},
    {u"blendLighten", ZerovaGL::blendLighten},
    {u"blendHue", ZerovaGL::blendHue},
    {u"blendSat", ZerovaGL::blendSat},
    {u"blendColor", ZerovaGL::blendColor},
    {u"blendLuminosity", ZerovaGL::blendLuminosity},
    {u"blendMultiply", ZerovaGL::blendMultiply},
    {u"blendDivision", ZerovaGL::blendDivision},
    {u"blendAddition", ZerovaGL::blendAddition},
    {u"blendSubtraction", ZerovaGL::blendSubtraction},
    {u"blendScreen", ZerovaGL::blendScreen},
    {u"blendDissolve", ZerovaGL::blendDissolve},
    {u"blendOverlay", ZerovaGL::blendOverlay},
    {u"blendHardLight", ZerovaGL::blendHardLight},
    {u"blendSoftLight", ZerovaGL::blendSoftLight},
    {u"blendDifference", ZerovaGL::blendDifference},
    {u"layerNormal", 0},
    {u"layerBackground", 1},
    {u"layerGroup", 2},
    {u"layerEndOfGroup", 3},
};

}  // namespace

// On failure the script error has already been raised, so callers just return null and must not
// raise a second one.
ZGLImageComposition* PLImageCompositionClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<ZGLImageComposition>(
        ctx, self, u"this が ImageComposition ではありません");
}

Layer* PLImageCompositionClass::LayerClass::CastThis(PLContext* ctx, PLObject* self) {
    return PLNativeObject::CastThis<Layer>(ctx, self,
                                           u"this が ImageComposition.Layer ではありません");
}

// The C++ base is plain PLClass, so this call, which names the base as text, is what makes the
// script class derive from Image.
void PLImageCompositionClass::LayerClass::Initialize(PLContext* ctx) {
    InitializeDerived(ctx, u"Image");
}

void PLImageCompositionClass::LayerClass::DeclareMembers(PLContext* ctx) {
    // The template holds no engine object; a constructed instance gets its own when `<init>` calls
    // AttachNative.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    SSystem::SParserErrorTracer tracer;
    // Each row gives the script name, argument count, flags, native function, return type,
    // parameter declaration and, where needed, the data word. The count has to agree with the
    // declaration, as in getChildAt with 1 and "int index".
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, LayerInit, nullptr, u""},
        {u"getParent", 0, kConstMethod, LayerGetParent, kLayerClassName, u""},
        {u"getName", 0, kConstMethod, LayerGetName, u"String", u""},
        {u"getType", 0, kConstMethod, LayerInteger, u"int", u"", kType},
        {u"getPosition", 0, kConstMethod, LayerGetPosition, u"Point", u""},
        {u"getBlendMode", 0, kConstMethod, LayerInteger, u"int", u"", kBlendMode},
        {u"isVisible", 0, kConstMethod, LayerIsVisible, u"boolean", u""},
        {u"getTransparency", 0, kConstMethod, LayerInteger, u"int", u"", kTransparency},
        {u"getChildrenCount", 0, kConstMethod, LayerInteger, u"int", u"", kChildren},
        {u"getChildAt", 1, kConstMethod, LayerChildAt, kLayerClassName, u"int index"},
        {u"layerSizeOf", 1, kConstMethod, LayerSizeOf, u"Rect", u"int nThreshold = 0"},
    };
    DeclareMethods(ctx, &tracer, methods);
}

void PLImageCompositionClass::DeclareMembers(PLContext* ctx) {
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // Defined before it is initialised: its own methods name it.
    auto* layer = new LayerClass(GetOwnClass(), u"Layer");
    layer->SetOuterClass(this);
    // This reference keeps the class object usable through Initialize and AfterDeclare,
    // independently of the one held by the member. The ReleaseObject call after those steps
    // balances it, so the two must stay paired.
    layer->AddRef();
    // The object DefineMember returns is not needed, so it is released at once.
    ctx->ReleaseObject(DefineMember(ctx, u"Layer", layer));
    layer->Initialize(ctx);
    layer->AfterDeclare(ctx);
    ctx->ReleaseObject(layer);
    for (const CompositionConstant& constant : kCompositionConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // The two readPsdFile rows differ only in the declared parameter type and share one native.
    // The trailing 0 and 1 select the layer list or the tree list in CompositionCount and
    // CompositionLayerAt.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, CompositionInit, nullptr, u""},
        {u"loadPsdFile", 1, 0, CompositionLoadPsd, u"boolean", u"String file"},
        {u"readPsdFile", 1, kNativeChecksArguments, CompositionReadPsd, u"boolean",
         u"InputStream is"},
        {u"readPsdFile", 1, kNativeChecksArguments, CompositionReadPsd, u"boolean",
         u"RandomAccessFile file"},
        {u"getCanvasSize", 0, kConstMethod, CompositionCanvasSize, u"Size", u""},
        {u"getLayerCount", 0, kConstMethod, CompositionCount, u"int", u"", 0},
        {u"getLayerAt", 1, kConstMethod, CompositionLayerAt, kLayerClassName, u"int index", 0},
        {u"getLayerTreeCount", 0, kConstMethod, CompositionCount, u"int", u"", 1},
        {u"getLayerTreeAt", 1, kConstMethod, CompositionLayerAt, kLayerClassName, u"int index", 1},
    };
    DeclareMethods(ctx, &tracer, methods);
}

}  // namespace Pellion
