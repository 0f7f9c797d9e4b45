// The pixel operations on script memory: each native turns its script
// image-buffer descriptors (ZGLScriptImageBuffer) into engine records and
// runs the engine operation of its name. A descriptor's pixel rows and its
// palette must lie wholly inside their blocks: the operations touch every
// row, not only the first pixel.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "graphics/codec/image_filters.h"
#include "natives/native_binding.h"
#include "natives/native_declarations.h"
#include "natives/script_image_buffer.h"
#include "pixel/gaussian_blur.h"
#include "pixel/image_buffer.h"
#include "pixel/pixel_convert.h"

namespace ULCZerova2 {

// Runs engine pixel operations directly on images that scripts describe in their own memory.
// BufferArgument copies a descriptor out of its slot, ToImageBuffer maps its palette and pixel
// rows, and the operation then works on the mapped memory itself, so its writes need no copy back.
// The two size helpers tell MapPixelRows how many bytes the rows cover and how far they reach
// below the first one. A descriptor that is given but cannot be mapped ends the call with a text
// naming the argument; a zero slot, an unreadable clip or a missing table becomes null and is left
// to the operation.
u64 PixelRowsSpan(const ZGLImageBufferInfo& info) {
    // Must come before the arithmetic: a height of 0 would make the row count below wrap around,
    // and a negative width would turn into a huge unsigned number.
    if (info.width <= 0 || info.height == 0)
        return 0;
    // A negative height counts by its size. It is widened first because the smallest 32-bit value
    // has no positive counterpart in 32 bits. One row is taken off since the last row needs only
    // its pixels, not a full pitch.
    const u64 rows = static_cast<u64>(std::llabs(static_cast<i64>(info.height))) - 1;
    const u64 pitch = static_cast<u64>(std::llabs(static_cast<i64>(info.pitchLine)));
    // A pixel takes its pitch, and never less than its depth's bytes: a
    // conversion writes whole pixels.
    const u64 pixel = std::max<u64>(static_cast<u64>(std::llabs(static_cast<i64>(info.pitchPixel))),
                                    (u64{info.depth} + 7) / 8);
    const u64 row = static_cast<u64>(info.width) * pixel;
    // Ten pixels of 4 bytes in 3 rows with a line pitch of 64 give 2 x 64 + 40 = 168 bytes. A
    // pitch of -64 gives the same span, only placed differently.
    return rows * pitch + row;
}

// Bytes between the lowest row and the first one. They exist only with a negative line pitch,
// where each later row lies at a lower address: 3 rows at -64 reach back 2 x 64 = 128 bytes.
u64 PixelRowsBefore(const ZGLImageBufferInfo& info) {
    if (info.pitchLine >= 0 || info.height == 0)
        return 0;
    return (static_cast<u64>(std::llabs(static_cast<i64>(info.height))) - 1) *
           static_cast<u64>(-static_cast<i64>(info.pitchLine));
}

// Maps all rows as one block, from the lowest address up, and returns the host address of the
// first row. With a span of 168 and 128 bytes before, mapping starts 128 below `firstRow`, covers
// 168 bytes, and the result is moved up by 128 again, so the caller can step by the signed pitch.
u8* MapPixelRows(Context* context, u64 firstRow, const ZGLImageBufferInfo& info) {
    const u64 span = PixelRowsSpan(info);
    const u64 back = PixelRowsBefore(info);
    // The rows stay inside the first row's block: never back across its
    // handle's half.
    if (span >= kUnmappableSize || back > static_cast<u32>(firstRow))
        return nullptr;
    auto* start = static_cast<u8*>(context->MapPointer(firstRow - back, static_cast<u32>(span)));
    // The offset is added only to a real mapping; otherwise a failure would turn into a pointer
    // that is not null.
    return start ? start + back : nullptr;
}

// On false `out` is left as it was, so callers use it only after true. The rectangle is copied, so
// later changes in script memory do not reach it.
bool ReadOptionalRect(Context* context, u64 address, Rect& out) {
    const void* host = OptionalPointer(context, address, sizeof(Rect));
    if (!host)
        return false;
    std::memcpy(&out, host, sizeof out);
    return true;
}

// Takes over the layout only. The palette and pixel addresses stay behind because they need a
// context to become host pointers.
ZGLImageBufferInfo ZGLScriptImageBuffer::Info() const {
    ZGLImageBufferInfo info;
    info.format = format;
    info.depth = depth;
    info.width = width;
    info.height = height;
    info.ptOrigin.x = originX;
    info.ptOrigin.y = originY;
    info.colorClip = colorClip;
    info.pitchPixel = pitchPixel;
    info.pitchLine = pitchLine;
    return info;
}

bool ZGLScriptImageBuffer::ToImageBuffer(Context* context, ZGLImageBuffer& out) const {
    const ZGLImageBufferInfo info = Info();
    // The layout goes in before the mapped pointers are set. If a mapping below fails, `out` is
    // already partly filled, so the caller must discard it on false.
    out.InitFromInfo(info);
    if (palette != 0) {
        // The full palette size is mapped whatever the format or depth, so a shorter palette makes
        // the descriptor fail. A zero address skips this step.
        out.palette = static_cast<u32*>(context->MapPointer(palette, kPaletteBytes));
        if (!out.palette)
            return false;
    }
    if (pixels != 0) {
        // Uses the same `info` that filled the record, so the mapped range fits the layout the
        // operation will walk.
        out.pixels = MapPixelRows(context, pixels, info);
        if (!out.pixels)
            return false;
    }
    return true;
}

}  // namespace ULCZerova2

using ULCZerova2::ScriptPointer;
using ULCZerova2::SlotInt32;
using ULCZerova2::TranslatePointer;
using ULCZerova2::ZGLScriptImageBuffer;
using ULCZerova2Processor::Context;

namespace {

// One descriptor argument: null for a zero slot, else its engine record.
struct BufferArgument {
    ZGLImageBuffer record;
    // Points at `record` in this same object. A copied BufferArgument would still point into the
    // one it came from, so keep it in place until the operation returns.
    ZGLImageBuffer* pointer = nullptr;

    // False when the slot is not 0 and the descriptor, its rows or its
    // palette are not inside their blocks.
    bool Read(Context* context, u64 slot) {
        // A zero slot succeeds with a null pointer; whether the operation can do without that
        // image is its own decision.
        if (slot == 0)
            return true;
        const ScriptPointer descriptor =
            TranslatePointer(context, slot, sizeof(ZGLScriptImageBuffer));
        if (!descriptor.good)
            return false;
        ZGLScriptImageBuffer copy;
        std::memcpy(&copy, descriptor.host, sizeof copy);
        if (!copy.ToImageBuffer(context, record))
            return false;
        // Set last, so after a failed Read the pointer is still null although `record` may be half
        // filled.
        pointer = &record;
        return true;
    }
};

// A clip rectangle that does not translate counts as none.
const Rect* ClipArgument(Context* context, u64 slot) {
    return static_cast<const Rect*>(ULCZerova2::OptionalPointer(context, slot, sizeof(Rect)));
}

// Null tells the machine that the call ran, even when `code` is an error of the operation; the
// script sees that code as the result value.
const char16_t* Result(Context* context, NBXError code) {
    ULCZerova2::ReturnResult(context, static_cast<i32>(code));
    return nullptr;
}

// The five operations of (destination, source, x, y, clip).
using PairOperation = NBXError (*)(ZGLImageBuffer*, ZGLImageBuffer*, int, int, const Rect*);
// The destination is read first, so its text is the one returned when both descriptors are bad.
// Slots 2 and 3 are signed, which lets a position be negative. Both texts come from the caller
// because they name the operation.
const char16_t* PairNative(Context* context, const u64* args, PairOperation operation,
                           const char16_t* badDestination, const char16_t* badSource) {
    BufferArgument destination, source;
    if (!destination.Read(context, args[0]))
        return badDestination;
    if (!source.Read(context, args[1]))
        return badSource;
    return Result(context, operation(destination.pointer, source.pointer, SlotInt32(args[2]),
                                     SlotInt32(args[3]), ClipArgument(context, args[4])));
}

// Joined at compile time from literals, so both arguments must be u"" literals and the text can be
// returned as it is.
#define ULC_PIXEL_TEXT(argument, operation) u"invalid pointer for " argument u" of " operation

}  // namespace

extern "C" {

const char16_t* ulc_nakedcall_ZerovaGL_zglFillImageBuffer(Context* context, const u64* args) {
    BufferArgument buffer;
    if (!buffer.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgbuf", u"zglFillImageBuffer");
    // The value is read for a whole pixel (at least 4 bytes).
    const u32 pixelBytes =
        buffer.pointer && buffer.pointer->pitchPixel > 4 ? buffer.pointer->pitchPixel : 4;
    const ScriptPointer value = TranslatePointer(context, args[1], pixelBytes);
    // Null is refused here, though a null buffer is let through.
    if (!value.good || value.IsNull())
        return ULC_PIXEL_TEXT(u"pxcmp", u"zglFillImageBuffer");
    return Result(context,
                  zglFillImageBuffer(buffer.pointer, value.host, ClipArgument(context, args[2])));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglCopyImageBuffer(Context* context, const u64* args) {
    return PairNative(context, args, zglCopyImageBuffer,
                      ULC_PIXEL_TEXT(u"imgDst", u"zglCopyImageBuffer"),
                      ULC_PIXEL_TEXT(u"imgSrc", u"zglCopyImageBuffer"));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglBlendImageBuffer(Context* context, const u64* args) {
    return PairNative(context, args, zglBlendImageBuffer,
                      ULC_PIXEL_TEXT(u"imgDst", u"zglBlendImageBuffer"),
                      ULC_PIXEL_TEXT(u"imgSrc", u"zglBlendImageBuffer"));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglAdditionalBlendImageBuffer(Context* context,
                                                                     const u64* args) {
    return PairNative(context, args, zglAdditionalBlendImageBuffer,
                      ULC_PIXEL_TEXT(u"imgDst", u"zglAdditionalBlendImageBuffer"),
                      ULC_PIXEL_TEXT(u"imgSrc", u"zglAdditionalBlendImageBuffer"));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglMultiplierBlendImageBuffer(Context* context,
                                                                     const u64* args) {
    return PairNative(context, args, zglMultiplierBlendImageBuffer,
                      ULC_PIXEL_TEXT(u"imgDst", u"zglMultiplierBlendImageBuffer"),
                      ULC_PIXEL_TEXT(u"imgSrc", u"zglMultiplierBlendImageBuffer"));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglConvertImageBuffer(Context* context, const u64* args) {
    return PairNative(context, args, zglConvertImageBuffer,
                      ULC_PIXEL_TEXT(u"imgDst", u"zglConvertImageBuffer"),
                      ULC_PIXEL_TEXT(u"imgSrc", u"zglConvertImageBuffer"));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglEnlargeHalfImageBuffer(Context* context,
                                                                 const u64* args) {
    // The operation takes neither position nor clip, so PairNative does not fit, but the order of
    // reading is the same.
    BufferArgument destination, source;
    if (!destination.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglEnlargeHalfImageBuffer");
    if (!source.Read(context, args[1]))
        return ULC_PIXEL_TEXT(u"imgSrc", u"zglEnlargeHalfImageBuffer");
    return Result(context, zglEnlargeHalfImageBuffer(destination.pointer, source.pointer));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglOrthogonalRotateImageBuffer(Context* context,
                                                                      const u64* args) {
    BufferArgument destination, source;
    if (!destination.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglOrthogonalRotateImageBuffer");
    if (!source.Read(context, args[1]))
        return ULC_PIXEL_TEXT(u"imgSrc", u"zglOrthogonalRotateImageBuffer");
    // Slot 2 is handed over unchecked as a signed number; a value the operation does not accept
    // shows up in its result code.
    return Result(context, zglOrthogonalRotateImageBuffer(destination.pointer, source.pointer,
                                                          SlotInt32(args[2])));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglMultiplyImageRGBAlpha(Context* context, const u64* args) {
    BufferArgument buffer;
    if (!buffer.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglMultiplyImageRGBAlpha");
    // One descriptor serves as input and output, so the script's pixels are changed in place.
    return Result(context, zglMultiplyImageRGBAlpha(buffer.pointer));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglMakeGrayImageFromRGB(Context* context, const u64* args) {
    BufferArgument buffer;
    if (!buffer.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglMakeGrayImageFromRGB");
    return Result(context, zglMakeGrayImageFromRGB(buffer.pointer));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglPutImageChannelTo(Context* context, const u64* args) {
    BufferArgument destination, source;
    if (!destination.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglPutImageChannelTo");
    // The source is in slot 2, not 1: the destination's own number in slot 1 stands between the
    // two descriptors.
    if (!source.Read(context, args[2]))
        return ULC_PIXEL_TEXT(u"imgSrc", u"zglPutImageChannelTo");
    return Result(context,
                  zglPutImageChannelTo(destination.pointer, SlotInt32(args[1]), source.pointer,
                                       SlotInt32(args[3]), SlotInt32(args[4]), SlotInt32(args[5]),
                                       ClipArgument(context, args[6])));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglApplyToneImageFilter(Context* context, const u64* args) {
    BufferArgument buffer;
    if (!buffer.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgbuf", u"zglApplyToneImageFilter");
    // Slots 2 to 5 each give one table of 256 bytes. They are looked up independently, so one that
    // is zero or too short becomes null without affecting the others or stopping the call.
    const u8* tables[4];
    for (int i = 0; i < 4; ++i)
        tables[i] = static_cast<const u8*>(ULCZerova2::OptionalPointer(context, args[2 + i], 256));
    return Result(context, zglApplyToneImageFilter(buffer.pointer, ClipArgument(context, args[1]),
                                                   tables[0], tables[1], tables[2], tables[3]));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglBlendWithAlphaChannel(Context* context, const u64* args) {
    BufferArgument destination, alpha;
    if (!destination.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglBlendWithAlphaChannel");
    // The second descriptor is mapped under the same rules as any image, so its rows must lie
    // fully inside their block too.
    if (!alpha.Read(context, args[1]))
        return ULC_PIXEL_TEXT(u"imgAlpha", u"zglBlendWithAlphaChannel");
    return Result(context,
                  zglBlendWithAlphaChannel(destination.pointer, alpha.pointer, SlotInt32(args[2]),
                                           SlotInt32(args[3]), SlotInt32(args[4]),
                                           SlotInt32(args[5]), ClipArgument(context, args[6])));
}

const char16_t* ulc_nakedcall_ZerovaGL_zglGaussianBlur(Context* context, const u64* args) {
    BufferArgument destination, source, work;
    if (!destination.Read(context, args[0]))
        return ULC_PIXEL_TEXT(u"imgDst", u"zglGaussianBlur");
    if (!source.Read(context, args[1]))
        return ULC_PIXEL_TEXT(u"imgSrc", u"zglGaussianBlur");
    // Only a given but unmappable work image is an error. A zero slot passes null to the blur.
    if (!work.Read(context, args[2]))
        return ULC_PIXEL_TEXT(u"imgTemp", u"zglGaussianBlur");
    // Script and engine order differ: the work image is in slot 2 but is passed fourth, after the
    // real number from slot 3, which is narrowed to float.
    return Result(context, zglGaussianBlur(destination.pointer, source.pointer,
                                           static_cast<float>(ULCZerova2::SlotReal(args[3])),
                                           work.pointer, ULCZerova2::SlotUInt32(args[4])));
}

}  // extern "C"
