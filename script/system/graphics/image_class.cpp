// Image: engine images for scripts (frames, sequences, palettes, locked
// pixel memory, buffer creation, files and streams), with the nested
// BufferInfo structure.
#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "graphics/object/image_holder.h"
#include "runtime/object/reference.h"
#include "runtime/parse/parser_error.h"
#include "script/builtins/array.h"
#include "script/builtins/class_conventions.h"
#include "script/builtins/geometry/geometry_classes.h"
#include "script/builtins/memory/array_buffer.h"
#include "script/builtins/memory/element_type.h"
#include "script/builtins/memory/memory_arguments.h"
#include "script/builtins/memory/typed_pointer.h"
#include "script/builtins/native_arguments.h"
#include "script/builtins/native_object.h"
#include "script/core/context.h"
#include "script/system/graphics/image_arguments.h"
#include "script/system/graphics/image_classes.h"

// Exposes engine images to scripts. Each native fetches the engine image behind the script's this,
// converts its arguments, calls the engine and turns the status or value into a script object.
// Pixel memory needs the most care: lockBuffer lends it through a LentPixelBuffer recorded on the
// wrapper, and unlockBuffer and releaseBuffer withdraw these views before the engine gives up the
// memory. Descriptions travel as the bytes of a BufferInfo, whose script fields must mirror the
// engine structure. DeclareMembers sets up the template, the nested class, the constants and the
// method table.
PL_IMPLEMENT_CLASS(PLImageClass, PLClass);
PL_IMPLEMENT_CLASS(PLImageClass::BufferInfoClass, PLStructuredPointerClass);

namespace Pellion {

using ZerovaGL::ZGLImageObject;

namespace {

// ---- construction, frames and information ----

PLObject* ImageInit(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    PLNativeObject* wrapper =
        PLNativeObject::CastInitThis(ctx, self, u"Image.<init> の this が Image ではありません");
    // The instance template carries no engine image, so a new script object gets its own here.
    if (wrapper)
        wrapper->AttachNative(static_cast<SSystem::SObject*>(new ZerovaGL::ZGLImage));
    return nullptr;
}

PLObject* ImageGetFrameCount(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    return image ? ctx->NewInteger(image->GetFrameCount(), 7) : nullptr;
}

// A new array of the words, each read as unsigned (so its elements are
// 64-bit integers: an int element would turn the high ones negative).
PLObject* NewUnsignedArray(PLContext* ctx, const u32* words, u32 count) {
    PLArray* array = ctx->NewArray(count, ctx->GetCachedClass(kCacheLong));
    // A failed allocation skips the loop and returns null. Widening keeps the words positive:
    // 0xFF000000 is stored as 4278190080, where an int would show -16777216.
    for (u32 i = 0; array && i < count; ++i)
        NBX_IGNORE_STATUS(array->SetElementInteger(ctx, i, words[i]),
                          "a new array of that length takes every element");
    return array;
}

PLObject* ImageGetSequenceTable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // A negative length from the engine counts as an empty table.
    const int length = std::max(image->GetSequenceLength(), 0);
    std::vector<i32> table(static_cast<size_t>(length));
    const int got = length ? image->GetSequenceTable(table.data(), length) : 0;
    // The engine's own count is limited to the space it was given, so neither a negative nor an
    // oversized answer makes the copy below leave the table.
    const u32 count = static_cast<u32>(std::clamp(got, 0, length));
    // The signed entries become unsigned words here, so -1 reaches the script as 4294967295.
    // setSequenceTable turns that back into -1, which lets a script read a table and write it
    // again unchanged.
    std::vector<u32> words(table.begin(), table.begin() + count);
    return NewUnsignedArray(ctx, words.data(), count);
}

PLObject* ImageGetTotalTime(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    return image ? ctx->NewInteger(static_cast<i64>(image->GetTotalTime()), 7) : nullptr;
}

PLObject* ImageFrameFromMilliSec(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    // The time is passed on as unsigned, so a negative number of milliseconds arrives as a very
    // large one.
    return image ? ctx->NewInteger(
                       image->FrameFromMilliSec(static_cast<u64>(NativeInteger(args, count, 0, 0))),
                       7)
                 : nullptr;
}

PLObject* ImageSelectFrame(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    return image ? StatusAnswer(
                       ctx, image->SelectFrame(static_cast<int>(NativeInteger(args, count, 0, 0)),
                                               static_cast<int>(NativeInteger(args, count, 1, 0))))
                 : nullptr;
}

PLObject* ImageGetSelectedFrame(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    int side = 0;
    const int frame = image->GetSelectedFrame(&side);
    // The frame is the return value and the side goes into element 0 of the optional array, since
    // a script method returns one value only.
    if (PLObject* array = NativeArgument(args, count, 0))
        NBX_IGNORE_STATUS(array->SetElementInteger(ctx, 0, side),
                          "an array that takes no element is left as it is");
    return ctx->NewInteger(frame, 7);
}

PLObject* ImageGetImageSize(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    const ZGLImageObject::Size size = image->GetImageSize();
    // When the Size object cannot be made, null is returned and the measured size is dropped.
    PLObject* result = ctx->NewObjectOfClass(u"Size");
    if (result) {
        NBX_IGNORE_STATUS(result->SetMemberInteger(ctx, u"w", size.width), "Size has w");
        NBX_IGNORE_STATUS(result->SetMemberInteger(ctx, u"h", size.height), "Size has h");
    }
    return result;
}

PLObject* ImageGetImageInfo(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    u8* bytes = nullptr;
    // A missing or too short structure gives false without raising an exception, unlike in
    // createBuffer.
    if (!BufferInfoBytes(NativeArgument(args, count, 0), bytes))
        return ctx->NewBoolean(false);
    ZGLImageBufferInfo info;
    const NBXError result = image->GetImageInfo(&info);
    // The script's structure is written only on success, so after a failure it keeps its former
    // content.
    if (result == 0)
        StoreBufferInfo(bytes, info);
    return StatusAnswer(ctx, result);
}

PLObject* ImageGetPaletteTable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    u32 palette[256] = {};
    // Zero or a negative count, as for an image without a palette, becomes an empty array, not
    // null.
    const int got = image->GetPaletteTable(palette, 256);
    return NewUnsignedArray(ctx, palette, static_cast<u32>(std::clamp(got, 0, 256)));
}

// ---- locked memory and buffers ----

// The memory a lock lends a script. It keeps the image's owner alive while
// it views the pixels (a script may drop the image before unlocking), and
// a copy of it is a copy of the bytes, never a second view.
class LentPixelBuffer : public PLArrayBuffer {
public:
    // The buffer begins without a view. It takes hold of the owner first, and lockBuffer attaches
    // the pixels after construction.
    LentPixelBuffer(PLClass* cls, SSystem::SObject* owner) : PLArrayBuffer(cls) {
        keeper_.Attach(owner);
    }
    // The view ends: nothing is reached through the buffer any more.
    void Withdraw() {
        // The view is cleared before the owner is let go. In the other order the buffer could for
        // a moment point at pixels whose image is already gone.
        AttachExternal(nullptr, 0);
        keeper_.Detach();
    }
    void Reset(PLContext* ctx) override {
        // A reset must give up the image as well as the bytes, or the buffer would go on holding
        // the owner for a view it no longer has.
        Withdraw();
        PLArrayBuffer::Reset(ctx);
    }
    PLObject* Instantiate(PLContext*) override {
        // The copy is a plain array buffer with memory of its own. It stays readable after the
        // image is unlocked, and writing to it does not change the image.
        auto* copy = new PLArrayBuffer(GetOwnClass());
        // Without memory for the bytes the half-made copy is released and the caller gets null.
        if (!copy->SetOwnedLength(GetViewLength())) {
            copy->Release();
            return nullptr;
        }
        // An empty view, such as one already withdrawn, may have no data pointer, so the copy of
        // bytes is skipped.
        if (GetViewLength())
            std::memcpy(copy->GetViewData(), GetViewData(), GetViewLength());
        return copy;
    }

private:
    SSystem::SSyncReference keeper_;
};

PLObject* ImageLockBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    u8* infoBytes = nullptr;
    // Without a usable structure the lock is not even tried, because the description could not be
    // handed back to the script.
    if (!BufferInfoBytes(NativeArgument(args, count, 0), infoBytes))
        return nullptr;
    ::Rect rect;
    const ::Rect* clip = PLRectClass::ReadRect(&rect, NativeArgument(args, count, 2));
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 1, 0));
    ZGLImageBufferInfo info;
    // The script's bytes go in as well as out: the engine sees what the structure held before the
    // lock. The local copy also gives it a properly aligned structure.
    std::memcpy(&info, infoBytes, sizeof info);
    u8* pixels = image->LockBuffer(&info, flags, clip);
    if (!pixels)
        return nullptr;
    StoreBufferInfo(infoBytes, info);
    // The view the engine locked (its clipped height and its pitch), never
    // the rectangle asked for: a script cannot reach outside the block.
    const LockedSpan span = LockedPixelSpan(info);
    // A block that cannot be described in 32 bits is not lent. The lock was already taken, so it
    // is undone here with the same flags, as the script gets no pointer that would tell it to
    // unlock.
    if (!span.valid) {
        (void)image->UnlockBuffer(flags);
        return nullptr;
    }
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    // The class is the ordinary array buffer class, so scripts see no difference, and
    // DetachLentViews searches by this same class. The attached object is kept as the owner, which
    // holds the pixels even if the script drops its Image.
    auto* buffer =
        new LentPixelBuffer(ctx->GetCachedClass(kCacheArrayBuffer), wrapper->GetAttached());
    // The view has to begin at the lowest address of the block, while the engine returns the first
    // row. With six rows and pitch -32 the first row is at offset 160, so the view starts 160
    // bytes before the pixels and the script's pointer starts at 160 within it.
    buffer->AttachExternal(pixels - span.firstRowOffset, span.length);
    // The wrapper remembers the buffer so that unlocking detaches it.
    wrapper->AddDependency(buffer);
    return ctx->NewTypedArrayPointer(buffer, kElementUint8, span.firstRowOffset, -1);
}

// Detaches every pixel view that lockBuffer lent through this wrapper.
void DetachLentViews(PLContext* ctx, PLObject* self) {
    PLNativeObject* wrapper = PLNativeObject::AsWrapper(self);
    PLClass* bufferClass = ctx->GetCachedClass(kCacheArrayBuffer);
    // Removing the entry is what lets the loop end, since the search would otherwise find the same
    // buffer again.
    while (PLObject* lent = wrapper->FindDependencyOfClass(bufferClass)) {
        // Lent and ordinary array buffers share one script class, so only the C++ type tells
        // whether there is a view to withdraw.
        if (auto* buffer = dynamic_cast<LentPixelBuffer*>(lent))
            buffer->Withdraw();
        wrapper->RemoveDependency(lent);
    }
}

PLObject* ImageUnlockBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // The views go before the engine unlocks, so a script pointer kept past this call reaches no
    // pixels. All views of this wrapper are withdrawn, whatever the flags say and even when the
    // unlock then fails. After two locks, the first unlock ends both views.
    DetachLentViews(ctx, self);
    return StatusAnswer(ctx,
                        image->UnlockBuffer(static_cast<u32>(NativeInteger(args, count, 0, 0))));
}

PLObject* ImageNewReference(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    ::Rect rect;
    // Without a rectangle the clip is null and is passed on as such. A rectangle object is read by
    // its members, so another object with x, y, w and h serves as well.
    const ::Rect* clip = ReadRectMembers(ctx, NativeArgument(args, count, 0), rect);
    ZGLImageObject* reference =
        image->NewReference(clip, static_cast<int>(NativeInteger(args, count, 1, -1)),
                            static_cast<int>(NativeInteger(args, count, 2, 0)));
    // The reference is wrapped as a new Image object, and a refused one becomes null.
    return reference ? PLNativeObject::NewImage(ctx, reference) : nullptr;
}

// normalizeToTexture, normalizeToMipmapTexture, normalizeToRenderTarget.
PLObject* ImageNormalize(PLContext* ctx, std::uintptr_t data, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 0, 0));
    (void)(data == 0   ? image->NormalizeToTexture(flags)
           : data == 1 ? image->NormalizeToMipmapTexture(flags)
                       : image->NormalizeToRenderTarget(flags));
    return nullptr;
}

PLObject* ImageCreateBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                            u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    u8* bytes = nullptr;
    if (!BufferInfoBytes(NativeArgument(args, count, 0), bytes)) {
        // Here a missing description is a script error, since there is nothing to create a buffer
        // from.
        ctx->RaiseError(u"Image.createBuffer の引数が null です", u"NullPointerException");
        return nullptr;
    }
    ZGLImageBufferInfo info;
    // The structure is copied out of script memory, so the engine works on an aligned copy and the
    // script's own bytes stay unchanged.
    std::memcpy(&info, bytes, sizeof info);
    return StatusAnswer(
        ctx, image->CreateBuffer(&info, static_cast<u32>(NativeInteger(args, count, 1, 0)),
                                 static_cast<int>(NativeInteger(args, count, 2, 1)),
                                 static_cast<u64>(NativeInteger(args, count, 3, 0))));
}

PLObject* ImageCreateImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                           u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // The fallback values repeat the defaults in the method table: format 0, depth 32, flags 0,
    // one frame and time 0. Change both places together.
    const auto arg = [&](u32 index, i64 otherwise) {
        return NativeInteger(args, count, index, otherwise);
    };
    return StatusAnswer(
        ctx, image->CreateImage(static_cast<i32>(arg(0, 0)), static_cast<i32>(arg(1, 0)),
                                static_cast<u32>(arg(2, 0)), static_cast<u32>(arg(3, 32)),
                                static_cast<u32>(arg(4, 0)), static_cast<int>(arg(5, 1)),
                                static_cast<u64>(arg(6, 0))));
}

PLObject* ImageCreateCloneBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                 u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    ZGLImageObject* source = PLImageClass::GetImageObject(NativeArgument(args, count, 0));
    if (!source) {
        ctx->RaiseError(u"createCloneBuffer に複製元 Image が指定されていません");
        return nullptr;
    }
    const u32 flags = static_cast<u32>(NativeInteger(args, count, 1, 0));
    u32 palette[256] = {};
    // The palette is read separately because the lock describes the pixels but is not relied on
    // for a palette. The table is a local array, so it stays valid until the copy is done.
    const bool hasPalette = source->GetPaletteTable(palette, 256) > 0;
    ZGLImageBuffer locked;
    locked.pixels = source->LockBuffer(&locked, ZGLImageObject::lockReadWrite, nullptr);
    // A source that cannot be locked gives false, and the target image is not touched.
    if (!locked.pixels)
        return ctx->NewBoolean(false);
    // The holder is made right after the successful lock, so every later return unlocks the source
    // with the flags it was locked with.
    ZerovaGL::ZGLImageLockHolder unlock(source, ZGLImageObject::lockReadWrite);
    locked.palette = hasPalette ? palette : nullptr;
    ZGLImageBufferInfo description;
    // The new buffer takes its description from the locked source, and always gets one frame and
    // time 0. Cloning an animation therefore does not carry over its other frames.
    description.Assign(locked);
    NBXError result = image->CreateBuffer(&description, flags, 1, 0);
    // Pixels are copied only into a buffer that was really created. If the copy fails, the answer
    // is false although the target already has its new buffer.
    if (result == 0)
        result = image->CopyImageBuffer(&locked);
    return StatusAnswer(ctx, result);
}

PLObject* ImageReleaseBuffer(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject**, u32) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (image) {
        // The lent views must end before the buffer is released, or script pointers from an
        // earlier lockBuffer would still refer to it.
        DetachLentViews(ctx, self);
        image->ReleaseBuffer();
    }
    return nullptr;
}

// The elements of an int[] argument as 32-bit words; false after raising
// the message when there is no array.
bool ReadWordArray(PLContext* ctx, PLObject** args, u32 count, const char16_t* message,
                   std::vector<u32>& words) {
    PLObject* array = NativeArgument(args, count, 0);
    if (!array) {
        ctx->RaiseError(message);
        return false;
    }
    // An empty array is accepted and gives a count of 0. Only a missing one raises the message.
    const u32 length = array->GetElementCount();
    words.resize(length);
    for (u32 i = 0; i < length; ++i)
        words[i] = static_cast<u32>(array->GetElementInteger(ctx, i));
    return true;
}

PLObject* ImageSetPaletteTable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                               u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    std::vector<u32> words;
    // The image is tested first, so a wrong this does not raise a second error about the argument.
    if (image &&
        ReadWordArray(ctx, args, count, u"Image.setPaletteTable の引数が null です", words))
        image->SetPaletteTable(words.data(), static_cast<int>(words.size()));
    return nullptr;
}

PLObject* ImageSetSequenceTable(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    std::vector<u32> words;
    if (image &&
        ReadWordArray(ctx, args, count, u"Image.setSequenceTable の引数が null です", words)) {
        // The unsigned words return to signed entries here, which reverses the conversion in
        // getSequenceTable.
        std::vector<i32> table(words.begin(), words.end());
        image->SetSequenceTable(table.data(), static_cast<int>(table.size()));
    }
    return nullptr;
}

PLObject* ImageSetImageOrigin(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                              u32 count) {
    if (ZGLImageObject* image = PLImageClass::CastThis(ctx, self))
        image->SetImageOrigin(static_cast<int>(NativeInteger(args, count, 0, 0)),
                              static_cast<int>(NativeInteger(args, count, 1, 0)));
    return nullptr;
}

PLObject* ImageSetAnimationDuration(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                                    u32 count) {
    if (ZGLImageObject* image = PLImageClass::CastThis(ctx, self))
        image->SetAnimationDuration(static_cast<i32>(NativeInteger(args, count, 0, 0)));
    return nullptr;
}

// ---- files and streams ----

// The MIME type of an argument: null when absent or empty.
const char16_t* MimeArgument(PLObject** args, u32 count, u32 index, SSystem::SString& text) {
    // The returned pointer refers to the characters of the caller's string. That string must
    // outlive the engine call, which is why callers declare it as a local variable beforehand.
    return NativeText(args, count, index, text) && text.GetLength() ? text.GetText() : nullptr;
}

PLObject* ImageLoadImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // A missing path becomes empty text and is left to the engine to refuse, so the script gets a
    // status and no exception from here.
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SSystem::SString mime;
    return StatusAnswer(ctx,
                        image->LoadImageFile(path.GetText(), MimeArgument(args, count, 1, mime)));
}

PLObject* ImageReadImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    // Both script overloads end here. The engine stream behind the argument is all that counts,
    // whether it came from an InputStream or a RandomAccessFile.
    SSystem::SFileInterface* stream = StreamArgument(args, count, 0);
    if (!stream) {
        ctx->RaiseError(u"Image.readImage の引数が null です");
        return nullptr;
    }
    SSystem::SString mime;
    return StatusAnswer(ctx, image->ReadImage(stream, MimeArgument(args, count, 1, mime)));
}

// The quality of saveImage and writeImage: the third argument when it is
// given and an integer, else 256.
int QualityArgument(PLObject** args, u32 count) {
    return count >= 3 ? static_cast<int>(NativeInteger(args, count, 2, 0x100)) : 0x100;
}

PLObject* ImageSaveImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                         u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    const SSystem::SString path = NativeTextOrEmpty(args, count, 0);
    SSystem::SString mime;
    return StatusAnswer(ctx,
                        image->SaveImageFile(path.GetText(), MimeArgument(args, count, 1, mime),
                                             QualityArgument(args, count)));
}

PLObject* ImageWriteImage(PLContext* ctx, std::uintptr_t, PLObject* self, PLObject** args,
                          u32 count) {
    ZGLImageObject* image = PLImageClass::CastThis(ctx, self);
    if (!image)
        return nullptr;
    SSystem::SFileInterface* stream = StreamArgument(args, count, 0);
    // A missing stream is a script error, while a failure to encode is reported as a false status.
    if (!stream) {
        ctx->RaiseError(u"Image.writeImage の引数が null です");
        return nullptr;
    }
    SSystem::SString mime;
    return StatusAnswer(ctx, zglEncodeImage(stream, image, MimeArgument(args, count, 1, mime),
                                            QualityArgument(args, count)));
}

struct Constant {
    const char16_t* name;
    i64 value;
};

// Several values are combinations that must follow their parts: formatARGB is formatFlagAlpha with
// formatRGB, formatDepth is formatFlagDepth with formatZ, and lockReadWrite is 1 | 2 = 3.
// Signatures in the method table name some of these constants as default values, so renaming one
// means changing those texts too.
constexpr Constant kImageConstants[] = {
    {u"stereoBoth", -1},
    {u"stereoRight", 0},
    {u"stereoLeft", 1},
    {u"formatDefaultRGBA", 0},
    {u"formatRGB", 1},
    {u"formatGray", 2},
    {u"formatBGR", 3},
    {u"formatYUV", 4},
    {u"formatHSB", 6},
    {u"formatZ", 0x2005},
    {u"formatDepth", 0x12005},
    {u"formatARGB", 0x4000001},
    {u"formatABGR", 0x4000003},
    {u"formatTypeMask", 0xFFFF},
    {u"formatFlagDepth", 0x10000},
    {u"formatFlagPalette", 0x1000000},
    {u"formatFlagClipping", 0x2000000},
    {u"formatFlagAlpha", 0x4000000},
    {u"formatFlagNoProductOfAlpha", 0x8000000},
    {u"formatFlagSideBySide", 0x10000000},
    {u"lockRead", 1},
    {u"lockWrite", 2},
    {u"lockReadWrite", 3},
    {u"bufferNoWritable", 1},
    {u"bufferNoReadable", 2},
    {u"bufferNonPowerOf2", 8},
    {u"bufferForTexture", 16},
    {u"bufferForMipmapTexture", 32},
    {u"bufferForRenderTarget", 64},
    {u"bufferOnMemory", 0},
    {u"bufferOnDeviceOnly", 256},
    {u"toneBrightness", 0},
    {u"toneMultiple", 1},
    {u"toneAdditional", 2},
    {u"toneOffsetMultiple", 3},
    {u"toneGamma", 4},
};

}  // namespace

ZGLImageObject* PLImageClass::CastThis(PLContext* ctx, PLObject* self) {
    // Used for this only: the message speaks of this, and natives return null when no image comes
    // back.
    return PLNativeObject::CastThis<ZGLImageObject>(ctx, self, u"this が Image ではありません");
}

ZGLImageObject* PLImageClass::GetImageObject(PLObject* value) {
    // Used for arguments, where the caller decides what a missing image means. createCloneBuffer
    // raises its own error for it.
    return PLNativeObject::NativeAs<ZGLImageObject>(value);
}

void PLImageClass::BufferInfoClass::DeclareMembers(PLContext* ctx) {
    PLStructuredPointerClass::DeclareMembers(ctx);
    // A class that already has its fields is left alone. Adding them again would make the
    // structure longer than the engine's.
    if (GetFieldCount() != 0)
        return;
    PLClass* intClass = ctx->GetCachedClass(kCacheInt);
    // The order of the fields is the memory layout, because the bytes are copied to and from
    // ZGLImageBufferInfo as a block. Four integers, a point of two words and four more integers
    // make ten words, or 40 bytes. Reordering these names would make scripts read the wrong
    // members without any error.
    for (const char16_t* name : {u"format", u"depth", u"width", u"height"})
        AddField(ctx, name, intClass, 0, 0, nullptr);
    AddField(ctx, u"ptOrigin", ctx->FindClass(u"Point"), 0, 0, nullptr);
    for (const char16_t* name : {u"colorClip", u"pitchPixel", u"pitchLine", u"reserved"})
        AddField(ctx, name, intClass, 0, 0, nullptr);
}

void PLImageClass::DeclareMembers(PLContext* ctx) {
    // The template holds no engine image. The constructor native attaches one to each new object.
    SetInstanceTemplate(ctx, new PLNativeObject(nullptr, this));
    // The nested class and the constants are defined before the methods, whose signatures refer to
    // them by names such as Image.BufferInfo and Image.lockReadWrite.
    DefineNestedClass<BufferInfoClass>(ctx, this, u"BufferInfo");
    for (const Constant& constant : kImageConstants)
        NBX_IGNORE_STATUS(DefineIntegerMember(ctx, constant.name, constant.value, 0x400),
                          "a class object takes its constants");
    SSystem::SParserErrorTracer tracer;
    // The two readImage rows share one native and leave the argument check to it. The last column
    // of the normalize rows is the data word that ImageNormalize switches on.
    const PLMethodEntry methods[] = {
        {u"<init>", 0, 0, ImageInit, nullptr, u""},
        {u"getFrameCount", 0, kConstMethod, ImageGetFrameCount, u"int", u""},
        {u"getSequenceTable", 0, kConstMethod, ImageGetSequenceTable, u"int[]", u""},
        {u"getTotalTime", 0, kConstMethod, ImageGetTotalTime, u"long", u""},
        {u"frameFromMilliSec", 1, kConstMethod, ImageFrameFromMilliSec, u"int", u"long msec"},
        {u"selectFrame", 2, 0, ImageSelectFrame, u"boolean",
         u"int iFrame, int iSide = Image.stereoRight"},
        {u"getSelectedFrame", 1, kConstMethod, ImageGetSelectedFrame, u"int", u"int[] side = null"},
        {u"getImageSize", 0, kConstMethod, ImageGetImageSize, u"Size", u""},
        {u"getImageInfo", 1, kConstMethod, ImageGetImageInfo, u"boolean",
         u"Image.BufferInfo imginf"},
        {u"getPaletteTable", 0, kConstMethod, ImageGetPaletteTable, u"int[]", u""},
        {u"lockBuffer", 3, 0, ImageLockBuffer, u"Uint8Pointer",
         u"Image.BufferInfo imginf, int flags = Image.lockReadWrite, Rect rect = null"},
        {u"unlockBuffer", 1, 0, ImageUnlockBuffer, u"boolean", u"int flags = Image.lockReadWrite"},
        {u"newReference", 3, 0, ImageNewReference, u"Image",
         u"Rect rectClip = null, int iFrame = -1, int iSide = Image.stereoRight"},
        {u"normalizeToTexture", 1, 0, ImageNormalize, nullptr, u"int nFlags = 0", 0},
        {u"normalizeToMipmapTexture", 1, 0, ImageNormalize, nullptr, u"int nFlags = 0", 1},
        {u"normalizeToRenderTarget", 1, 0, ImageNormalize, nullptr, u"int nFlags = 0", 2},
        {u"createBuffer", 4, 0, ImageCreateBuffer, u"boolean",
         u"Image.BufferInfo imginf, int nFlags = Image.bufferOnMemory, int countFrame = 1, "
         u"long msecLong = 0"},
        {u"createImage", 7, 0, ImageCreateImage, u"boolean",
         u"int width, int height, int format = Image.formatDefaultRGBA, int depth = 32, "
         u"int nFlags = Image.bufferOnMemory, int countFrame = 1, long msecLong = 0"},
        {u"createCloneBuffer", 2, 0, ImageCreateCloneBuffer, u"boolean",
         u"Image src, int nFlags = Image.bufferOnMemory"},
        {u"releaseBuffer", 0, 0, ImageReleaseBuffer, nullptr, u""},
        {u"setPaletteTable", 1, 0, ImageSetPaletteTable, nullptr, u"int[] palette"},
        {u"setSequenceTable", 1, 0, ImageSetSequenceTable, nullptr, u"int[] seq"},
        {u"setImageOrigin", 2, 0, ImageSetImageOrigin, nullptr, u"int x, int y"},
        {u"setAnimationDuration", 1, 0, ImageSetAnimationDuration, nullptr, u"int duration"},
        {u"loadImage", 2, 0, ImageLoadImage, u"boolean", u"String file, String mime = null"},
        {u"readImage", 2, kNativeChecksArguments, ImageReadImage, u"boolean",
         u"InputStream is, String mime = null"},
        {u"readImage", 2, kNativeChecksArguments, ImageReadImage, u"boolean",
         u"RandomAccessFile file, String mime = null"},
        {u"saveImage", 3, kConstMethod, ImageSaveImage, u"boolean",
         u"String file, String mime = null, int quality = 0x100"},
        {u"writeImage", 3, kConstMethod, ImageWriteImage, u"boolean",
         u"RandomAccessFile file, String mime = null, int quality = 0x100"},
    };
    DeclareMethods(ctx, &tracer, methods);
    DeclarePixelOperations(ctx);
}

}  // namespace Pellion
