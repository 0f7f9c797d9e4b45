// The factory and natives of "ZerovaGL::Image". Records in script memory
// (descriptions, rectangles, entry tables, frame records) go through local
// copies: script addresses need not be aligned.
#include <cstring>
#include <vector>

#include "graphics/codec/image_codec.h"
#include "natives/image_object.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/script_image_buffer.h"

using ULCZerova2::CountedPointer;
using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::SlotUInt32;
using ULCZerova2::ThisObject;
using ULCZerova2::TranslateCounted;
using ULCZerova2::TranslatePointer;
using ULCZerova2::ULCImageObject;
using ULCZerova2Processor::Context;
using ZerovaGL::ZGLImageObject;
using ZerovaGL::ZGLSmartImage;

namespace {

// Adjacent u"" literals are joined at compile time, so the argument must itself be a u"" literal,
// not a variable. The result has static storage, which lets a native return it as its failure
// message with nothing to free.
#define IMAGE_THIS(method) u"invalid this pointer at Image::" method
#define IMAGE_POINTER(method) u"invalid pointer for Image::" method

// The ten description words in script memory.
struct ScriptImageInfo {
    // The order of these words is fixed by ReadInfo and WriteInfo, which address them by index.
    // Changing one of the two without the other would shift fields between what a script passes in
    // and what it gets back.
    u32 words[10];
};
// Natives pass sizeof(ScriptImageInfo) to TranslatePointer as the range to check, so this size is
// also the bound on the copies in ReadInfo and WriteInfo. Ten words of four bytes give 40.
static_assert(sizeof(ScriptImageInfo) == 40);

// The caller must have checked that 40 bytes are readable and that the pointer is not null,
// because memcpy tests neither. Signed fields are cast back from unsigned words, so 0xFFFFFFF0 in
// word 8 becomes a pitchLine of -16, as bottom-up rows need.
ZGLImageBufferInfo ReadInfo(const void* script) {
    ScriptImageInfo in;
    std::memcpy(&in, script, sizeof in);
    ZGLImageBufferInfo info;
    info.format = in.words[0];
    info.depth = in.words[1];
    info.width = static_cast<i32>(in.words[2]);
    info.height = static_cast<i32>(in.words[3]);
    info.ptOrigin.x = static_cast<i32>(in.words[4]);
    info.ptOrigin.y = static_cast<i32>(in.words[5]);
    info.colorClip = in.words[6];
    info.pitchPixel = static_cast<i32>(in.words[7]);
    info.pitchLine = static_cast<i32>(in.words[8]);
    info.reserved = in.words[9];
    return info;
}

// The inverse of ReadInfo, with the same word order and the same precondition on the pointer.
// Negative sizes, origins and pitches keep their bits through the cast to u32.
void WriteInfo(void* script, const ZGLImageBufferInfo& info) {
    const ScriptImageInfo out = {
        {info.format, info.depth, static_cast<u32>(info.width), static_cast<u32>(info.height),
         static_cast<u32>(info.ptOrigin.x), static_cast<u32>(info.ptOrigin.y), info.colorClip,
         static_cast<u32>(info.pitchPixel), static_cast<u32>(info.pitchLine), info.reserved}};
    std::memcpy(script, &out, sizeof out);
}

// A new image from NewReference or NewAnimationReference: registered when
// it is a script object, else deleted (0).
void ReturnMadeImage(Context* context, ZGLImageObject* made) {
    // The cast to the script object goes through DynamicCast because the image is known here only
    // by its ZGLImageObject base. A null image skips the cast and ends in the same branch as an
    // image that is not a script object.
    ULCZerova2::Object* object =
        made ? static_cast<ULCZerova2::Object*>(made->DynamicCast(&ULCZerova2::Object::classInfo))
             : nullptr;
    if (!object) {
        // Without a script object nothing could hold the image later, so it is destroyed here.
        // Deleting null does nothing, which covers a reference that could not be made.
        delete made;
        ULCZerova2::ReturnValue(context, 0);
        return;
    }
    ULCZerova2::ReturnNewObject(context, object);
}

// A table of count 32-bit entries the engine reads: copied from script
// memory; `message` when it is not inside its block.
template <class Entry>
bool ReadEntries(Context* context, u64 slot, u32 count, std::vector<Entry>& out) {
    const CountedPointer entries = TranslateCounted(context, slot, count, sizeof(Entry));
    if (!entries.good)
        return false;
    // From here on the count is the one TranslateCounted reports, so the vector and the copy agree
    // in size. With no entries the vector ends empty and the function still succeeds.
    out.resize(entries.count);
    // memcpy needs valid pointers even for zero bytes, and an empty table need not have one on
    // either side.
    if (entries.count)
        std::memcpy(out.data(), entries.host, entries.count * sizeof(Entry));
    return true;
}

}  // namespace

extern "C" {

ULCZerova2::Object* ulc_new_object_ZerovaGL_Image(Context*, u32) {
    return new ULCImageObject;
}

// Shows the pattern the methods below share: args[0] names the object, further slots hold the
// arguments, and a value goes out through the context. A returned text reports failure to the
// caller, while nullptr means the call ran.
const char16_t* ulc_nakedcall_ZerovaGL_Image_GetFrameCount(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetFrameCount");
    // The signed count is passed on as 32 bits, so a negative number would reach the script with
    // its bit pattern intact.
    ULCZerova2::ReturnValue(context, static_cast<u32>(image->GetFrameCount()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetSequenceLength(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetSequenceLength");
    ULCZerova2::ReturnValue(context, static_cast<u32>(image->GetSequenceLength()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetSequenceTable(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetSequenceTable");
    // The entry size of 4 must match the i32 elements of the local table, since the checked range
    // is the count times this size.
    const CountedPointer entries = TranslateCounted(context, args[1], SlotUInt32(args[2]), 4);
    if (!entries.good)
        return IMAGE_POINTER(u"GetSequenceTable");
    // The image fills this aligned local table, never script memory directly. It is sized by the
    // translated count, which is also the capacity the image is told.
    std::vector<i32> table(entries.count);
    const int written = image->GetSequenceTable(table.data(), static_cast<int>(entries.count));
    if (written > 0)
        std::memcpy(entries.host, table.data(), static_cast<u32>(written) * 4);
    ULCZerova2::ReturnValue(context, static_cast<u32>(written));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetTotalTime(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetTotalTime");
    ULCZerova2::ReturnValue(context, image->GetTotalTime());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_FrameFromMilliSec(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"FrameFromMilliSec");
    // The time is handed over as the whole 64-bit slot, unlike the frame and side numbers
    // elsewhere, which are narrowed to 32 bits.
    ULCZerova2::ReturnValue(context, static_cast<u32>(image->FrameFromMilliSec(args[1])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_SelectFrame(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"SelectFrame");
    // Error codes leave through ReturnResult as signed numbers, with 0 for success. Counts, flags
    // and addresses leave through ReturnValue instead.
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(image->SelectFrame(SlotInt32(args[1]), SlotInt32(args[2]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetSelectedFrame(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetSelectedFrame");
    int side = 0;
    const int frame = image->GetSelectedFrame(&side);
    // The side is an optional output: when no pointer comes back, only the side is dropped and the
    // frame number is still returned.
    if (void* out = ULCZerova2::OptionalPointer(context, args[1], 8)) {
        // The script's variable is eight bytes wide, so the int is widened with its sign first. A
        // side of -1 is stored as eight 0xFF bytes; copying only four would leave the upper half
        // stale.
        const i64 wide = side;
        std::memcpy(out, &wide, sizeof wide);
    }
    ULCZerova2::ReturnValue(context, static_cast<u32>(frame));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetImageInfo(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetImageInfo");
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(ScriptImageInfo));
    if (!out.good)
        return IMAGE_POINTER(u"GetImageInfo");
    // A null address passes translation as good, so it needs its own test before the copies below.
    // It is answered with error result 1 rather than with a failure message.
    if (out.IsNull()) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // The script's present words are loaded first, so fields that GetImageInfo leaves alone return
    // to the script unchanged. The write back happens whatever the result is.
    ZGLImageBufferInfo info = ReadInfo(out.host);
    const NBXError result = image->GetImageInfo(&info);
    WriteInfo(out.host, info);
    ULCZerova2::ReturnResult(context, static_cast<i32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetPaletteTable(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetPaletteTable");
    const CountedPointer entries = TranslateCounted(context, args[1], SlotUInt32(args[2]), 4);
    if (!entries.good)
        return IMAGE_POINTER(u"GetPaletteTable");
    std::vector<u32> table(entries.count);
    const int written = image->GetPaletteTable(table.data(), static_cast<int>(entries.count));
    // The count returned by the image may be larger than the room the script gave, so the copy is
    // limited to the smaller of the two. With room for 16 entries and a return of 256, 16 * 4 = 64
    // bytes are copied and the script still receives 256.
    if (written > 0)
        std::memcpy(entries.host, table.data(),
                    std::min<u32>(static_cast<u32>(written), entries.count) * 4);
    ULCZerova2::ReturnValue(context, static_cast<u32>(written));
    return nullptr;
}

// Locks the pixels and turns the host pointer into an address the script can use. That address is
// only meaningful while the wrapper's memory block describes the same buffer, so the pointer is
// checked against PixelBlock before it is handed out.
const char16_t* ulc_nakedcall_ZerovaGL_Image_LockBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLSmartImage>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"LockBuffer");
    const ScriptPointer out = TranslatePointer(context, args[1], sizeof(ScriptImageInfo));
    if (!out.good)
        return IMAGE_POINTER(u"LockBuffer");
    Rect rect;
    // The flag decides whether the rectangle is used at all: when it is false, the image gets
    // nullptr and locks without a clip.
    const bool clipped = ULCZerova2::ReadOptionalRect(context, args[3], rect);
    const u32 flags = SlotUInt32(args[2]);
    // The lock writes its description into this local, so script memory stays untouched until the
    // address has been proved usable.
    ZGLImageBufferInfo info;
    u8* pixels = image->LockBuffer(&info, flags, clipped ? &rect : nullptr);
    if (!pixels) {
        ULCZerova2::ReturnValue(context, 0);
        return nullptr;
    }
    // The locked pixels as a script address in the wrapper's block (the
    // current buffer's rows).
    auto* wrapper = static_cast<ULCImageObject*>(image->DynamicCast(&ULCImageObject::classInfo));
    // The length must be set before the test below, because the wrapper may be null and PixelBlock
    // is then not called.
    u32 length = 0;
    u8* start = wrapper ? wrapper->PixelBlock(&length) : nullptr;
    // The locked pointer must fall in the half-open range from start to start + length, or no
    // script address can express it. The lock has already been taken by now, so it is undone with
    // the same flags before 0 is returned.
    if (!start || pixels < start || pixels >= start + length) {
        (void)image->UnlockBuffer(flags);
        ULCZerova2::ReturnValue(context, 0);
        return nullptr;
    }
    // The description is optional here. A null address still gives the script a valid lock and its
    // pixel address.
    if (!out.IsNull())
        WriteInfo(out.host, info);
    // The object's own address stands for byte 0 of its block, so the byte offset into the block
    // is simply added. If the first locked pixel lies 48 bytes past start, the script gets args[0]
    // + 48.
    ULCZerova2::ReturnValue(context, args[0] + static_cast<u64>(pixels - start));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_FlushBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"FlushBuffer");
    ULCZerova2::ReturnResult(context, static_cast<i32>(image->FlushBuffer(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_UnlockBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"UnlockBuffer");
    // The flags come from the script again, as the lock does not keep them here. LockBuffer uses
    // this same call to undo a lock it cannot express.
    ULCZerova2::ReturnResult(context, static_cast<i32>(image->UnlockBuffer(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_ReadFrameBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLSmartImage>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"ReadFrameBuffer");
    const ScriptPointer description = TranslatePointer(context, args[1], sizeof(ScriptImageInfo));
    if (!description.good)
        return IMAGE_POINTER(u"ReadFrameBuffer");
    // Both the description and the destination are required, but a null in either is an ordinary
    // error result, not a failure message. The test comes first because ReadInfo and the row
    // mapping need real addresses.
    if (description.IsNull() || args[2] == 0) {
        ULCZerova2::ReturnResult(context, 1);
        return nullptr;
    }
    // Every row the description gives must lie in the destination's block.
    const ZGLImageBufferInfo info = ReadInfo(description.host);
    // The mapping depends on the size and pitches in the script's description, so the description
    // must be read before the destination can be checked. Null means that the rows do not fit.
    u8* pixels = ULCZerova2::MapPixelRows(context, args[2], info);
    if (!pixels)
        return IMAGE_POINTER(u"ReadFrameBuffer");
    ULCZerova2::ReturnResult(context, static_cast<i32>(image->ReadFrameBuffer(
                                          &info, pixels, SlotInt32(args[3]), SlotInt32(args[4]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NewReference(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NewReference");
    Rect rect;
    const bool clipped = ULCZerova2::ReadOptionalRect(context, args[1], rect);
    // ReturnMadeImage takes over the new image, including a null one, so nothing is released here.
    // The frame goes through as signed, because a negative frame asks for a view of the whole
    // image.
    ReturnMadeImage(context, image->NewReference(clipped ? &rect : nullptr, SlotInt32(args[2]),
                                                 SlotInt32(args[3])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NormalizeToTexture(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NormalizeToTexture");
    ULCZerova2::ReturnResult(context,
                             static_cast<i32>(image->NormalizeToTexture(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NormalizeToMipmapTexture(Context* context,
                                                                      const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NormalizeToMipmapTexture");
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(image->NormalizeToMipmapTexture(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NormalizeToRenderTarget(Context* context,
                                                                     const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NormalizeToRenderTarget");
    ULCZerova2::ReturnResult(context,
                             static_cast<i32>(image->NormalizeToRenderTarget(SlotUInt32(args[1]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_CreateBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"CreateBuffer");
    const ScriptPointer description = TranslatePointer(context, args[1], sizeof(ScriptImageInfo));
    if (!description.good)
        return IMAGE_POINTER(u"CreateBuffer");
    // The description is filled only for a non-null address. The call below repeats the null test,
    // so that a missing description reaches the image as nullptr and not as a default one.
    ZGLImageBufferInfo info;
    if (!description.IsNull())
        info = ReadInfo(description.host);
    // The last slot is the 64-bit duration and is passed whole. The script's description is not
    // written back, so changes made during creation do not show there.
    ULCZerova2::ReturnResult(context, static_cast<i32>(image->CreateBuffer(
                                          description.IsNull() ? nullptr : &info,
                                          SlotUInt32(args[2]), SlotInt32(args[3]), args[4])));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_ReleaseBuffer(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"ReleaseBuffer");
    // No value is set for the script, since the method reports nothing.
    image->ReleaseBuffer();
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_GetBufferFlags(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"GetBufferFlags");
    ULCZerova2::ReturnValue(context, image->GetBufferFlags());
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_SetPaletteTable(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"SetPaletteTable");
    std::vector<u32> table;
    if (!ReadEntries(context, args[1], SlotUInt32(args[2]), table))
        return IMAGE_POINTER(u"SetPaletteTable");
    // An empty table is passed as nullptr with a count of 0, so the image does not depend on what
    // data() returns for an empty vector.
    const int result = image->SetPaletteTable(table.empty() ? nullptr : table.data(),
                                              static_cast<int>(table.size()));
    ULCZerova2::ReturnValue(context, static_cast<u32>(result));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_SetSequenceTable(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"SetSequenceTable");
    std::vector<i32> table;
    if (!ReadEntries(context, args[1], SlotUInt32(args[2]), table))
        return IMAGE_POINTER(u"SetSequenceTable");
    // The vector is local and is gone when the native returns, so the pointer is good only for the
    // length of this call.
    image->SetSequenceTable(table.empty() ? nullptr : table.data(), static_cast<int>(table.size()));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_SetImageOrigin(Context* context, const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"SetImageOrigin");
    image->SetImageOrigin(SlotInt32(args[1]), SlotInt32(args[2]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_SetAnimationDuration(Context* context,
                                                                  const u64* args) {
    auto* image = ThisObject<ZGLImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"SetAnimationDuration");
    image->SetAnimationDuration(SlotInt32(args[1]));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NormalizeFormat(Context* context, const u64* args) {
    // This method is looked up on the script wrapper class itself, not on the general image class
    // used by the natives above.
    auto* image = ThisObject<ULCImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NormalizeFormat");
    // The script gives a single size, which fills both of the last two parameters.
    const int size = SlotInt32(args[4]);
    ULCZerova2::ReturnResult(
        context, static_cast<i32>(image->NormalizeFormat(SlotUInt32(args[1]), SlotUInt32(args[2]),
                                                         SlotUInt32(args[3]), size, size)));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_NewAnimationReference(Context* context,
                                                                   const u64* args) {
    auto* image = ThisObject<ULCImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"NewAnimationReference");
    // The records are an output array. Its room is checked before any image is made, so a bad
    // address costs nothing to undo.
    const CountedPointer records =
        TranslateCounted(context, args[1], SlotUInt32(args[2]), sizeof(Rect));
    if (!records.good)
        return IMAGE_POINTER(u"NewAnimationReference");
    // The script's rectangles are not read in: the array starts zeroed and is filled by the call.
    std::vector<Rect> rects(records.count);
    ZGLImageObject* made = image->NewAnimationReference(rects.empty() ? nullptr : rects.data(),
                                                        static_cast<int>(rects.size()));
    // The rectangles go out only when an image was made, so a failure leaves script memory as it
    // was. The count test avoids a memcpy with pointers that may be null.
    if (made && records.count)
        std::memcpy(records.host, rects.data(), records.count * sizeof(Rect));
    ReturnMadeImage(context, made);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_LoadImage(Context* context, const u64* args) {
    auto* image = ThisObject<ULCImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"LoadImageA");
    // The path is required and its failure ends the call, while an unreadable type is treated as
    // absent. Clearing mime afterwards drops anything a failed read may have left in it.
    SSystem::SString path, mime;
    if (!ULCZerova2::ReadInputText(context, args[1], path))
        return IMAGE_POINTER(u"LoadImageA");
    if (!ULCZerova2::ReadInputText(context, args[2], mime))
        mime = SSystem::SString();
    // The machine is passed along because the image opens the path through it.
    ULCZerova2::ReturnResult(context, static_cast<i32>(image->LoadImage(
                                          context->machine, path, mime, SlotUInt32(args[3]))));
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_ReadImage(Context* context, const u64* args) {
    auto* image = ThisObject<ULCImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"ReadImage");
    // The stream is borrowed for the call: neither this native nor the image's ReadImage deletes
    // it.
    auto* stream = ULCZerova2::ObjectArgument<SSystem::SFileInterface>(context, args[1]);
    if (!stream)
        return u"invalid object pointer at Image::ReadImage";
    SSystem::SString mime;
    if (!ULCZerova2::ReadInputText(context, args[2], mime))
        mime = SSystem::SString();
    ULCZerova2::ReturnResult(context,
                             static_cast<i32>(image->ReadImage(stream, mime, SlotUInt32(args[3]))));
    return nullptr;
}

// Takes no object: args[0] is already the text. Unreadable or empty text gives false rather than a
// failure message, and the order of the tests keeps the decoder lookup from seeing such text.
const char16_t* ulc_nakedcall_ZerovaGL_Image_IsLoadableFileExtension(Context* context,
                                                                     const u64* args) {
    SSystem::SString extension;
    const bool found = ULCZerova2::ReadInputText(context, args[0], extension) &&
                       extension.GetLength() &&
                       zglFindImageDecoderByExtension(extension.GetText()) != nullptr;
    ULCZerova2::ReturnBoolean(context, found);
    return nullptr;
}

// Follows the same rules as the extension test, but asks the decoders by type. True only means
// that a decoder is registered for it, not that a given file will decode.
const char16_t* ulc_nakedcall_ZerovaGL_Image_IsLoadableMIMEType(Context* context, const u64* args) {
    SSystem::SString mime;
    const bool found = ULCZerova2::ReadInputText(context, args[0], mime) && mime.GetLength() &&
                       zglFindImageDecoderByMIMEType(mime.GetText()) != nullptr;
    ULCZerova2::ReturnBoolean(context, found);
    return nullptr;
}

const char16_t* ulc_nakedcall_ZerovaGL_Image_FlushImageObject(Context* context, const u64* args) {
    auto* image = ThisObject<ULCImageObject>(context, args[0]);
    if (!image)
        return IMAGE_THIS(u"FlushImageObject");
    image->FlushImageObject();
    return nullptr;
}

}  // extern "C"
