// Letter pictures: expanding, decorating (body, shadow, border), merging
// and copying.
#include <algorithm>
#include <cstring>

#include "graphics/object/image_object.h"
#include "pixel/pixel_convert.h"
#include "sprite/text/letterer.h"

namespace ZerovaGL {

namespace {

// Releases a buffer at the end of a scope.
struct BufferHolder {
    // Owned from construction until Take; null when the allocation failed, and then nothing is
    // released.
    ZGLImageBuffer* buffer;
    explicit BufferHolder(ZGLImageBuffer* b) : buffer(b) {}
    ~BufferHolder() {
        if (buffer)
            (void)zglReleaseImageBuffer(buffer);
    }
    // A copied holder would release the same buffer a second time.
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;
    // Hands ownership to the caller; the holder is left with null, so its destructor does nothing.
    ZGLImageBuffer* Take() {
        ZGLImageBuffer* b = buffer;
        buffer = nullptr;
        return b;
    }
};

void Fill(ZGLImageBuffer* image, u32 argb) {
    (void)zglFillImageBuffer(image, &argb, nullptr);
}

// An inclusive rectangle in 64 bits.
struct Span {
    // Both ends belong to the rectangle, so a width is right - left + 1.
    i64 left, top, right, bottom;
    void Grow(i64 l, i64 t, i64 r, i64 b) {
        left = std::min(left, l);
        top = std::min(top, t);
        right = std::max(right, r);
        bottom = std::max(bottom, b);
    }
};

// Gives the caller a new buffer with the same size and format, or null when it cannot be made or
// filled.
ZGLImageBuffer* CopyBuffer(ZGLImageBuffer* source) {
    ZGLImageBuffer* copy = zglNewLetterImage(source->width, source->height, source->format);
    // A failed copy counts only when there are pixels to copy; an image of zero width or height
    // still yields its empty copy.
    if (copy && zglCopyImageBuffer(copy, source, 0, 0, nullptr) != NBX_SUCCESS &&
        source->width > 0 && source->height > 0) {
        (void)zglReleaseImageBuffer(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

// Swaps a grey picture for an ARGB one of the same size. When no new buffer can be had the letter
// keeps its grey picture, so callers test the format again afterwards.
void ZGLLetterer::ExpandLetterImage(Letter* letter) {
    ZGLImageBuffer* grey = letter->image;
    if (!grey || (grey->format & formatTypeMask) != formatGray)
        return;
    ZGLImageBuffer* argb = zglNewLetterImage(grey->width, grey->height, formatARGB);
    if (!argb)
        return;
    (void)zglConvertImageBuffer(argb, grey, 0, 0, nullptr);
    (void)zglReleaseImageBuffer(grey);
    // The grey buffer has just been released, so the letter must not keep pointing at it.
    letter->image = argb;
}

// Fills the whole layer with one flat colour; the letter's offset and advance are not needed for
// that. DecorateLetter cuts the layer to the glyph's shape afterwards.
void ZGLLetterer::PaintBody(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                            const ZGLLetteringContext::Point&, const ZGLLetteringContext::Point&) {
    Fill(image, decoration->rgbaBody);
}

void ZGLLetterer::PaintBorder(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                              const ZGLLetteringContext::Point&,
                              const ZGLLetteringContext::Point&) {
    Fill(image, decoration->rgbaBorder);
}

void ZGLLetterer::PaintShadow(const ZGLLetteringDecoration* decoration, ZGLImageBuffer* image,
                              const ZGLLetteringContext::Point&,
                              const ZGLLetteringContext::Point&) {
    Fill(image, decoration->rgbaShadow);
}

// Uses the glyph as a mask for flat colour layers and stacks them from back to front: shadow,
// border, body. A return on a failed allocation leaves the letter with its expanded but
// undecorated picture.
void ZGLLetterer::DecorateLetter(const ZGLLetteringDecoration* decoration, Letter* letter) {
    if (!letter->image)
        return;
    ExpandLetterImage(letter);
    ZGLImageBuffer* glyph = letter->image;
    if ((glyph->format & formatTypeMask) == formatGray)
        return;  // could not be expanded
    // Multiplying by opaque white changes nothing, and without flags there are no other layers to
    // add.
    if (decoration->rgbaBody == 0xFFFFFFFF && decoration->nFlags == 0)
        return;
    const i64 w = glyph->width, h = glyph->height;
    const ZGLLetteringContext::Point offset = {letter->offsetX, letter->offsetY};
    const ZGLLetteringContext::Point advance = {letter->advanceX, letter->advanceY};
    BufferHolder body(zglNewLetterImage(w, h, formatARGB));
    if (!body.buffer)
        return;
    PaintBody(decoration, body.buffer, offset, advance);
    const bool shadow = (decoration->nFlags & ZGLLetteringDecoration::flagShadow) != 0;
    const bool border = (decoration->nFlags & ZGLLetteringDecoration::flagBorder) != 0;
    // With the body alone the size stays the same, so the glyph is tinted in place and the holder
    // releases the body layer.
    if (!shadow && !border) {
        (void)zglMultiplierBlendImageBuffer(glyph, body.buffer, 0, 0, nullptr);
        return;
    }
    (void)zglMultiplierBlendImageBuffer(body.buffer, glyph, 0, 0, nullptr);
    // From here on the glyph is only read until the new picture is complete, so each early return
    // leaves the letter with a valid picture.
    const i64 sx = decoration->ptShadow.x, sy = decoration->ptShadow.y;
    const i64 bw = decoration->widthBorder;
    // Too wide a border drops the whole decoration, shadow and body included. The limit also
    // bounds the padding and the number of spreading steps below.
    if (border && bw > kMaxBorderWidth)
        return;
    // The area is in glyph coordinates. A 10 x 12 glyph with shadow (2, 3) and border 1 starts as
    // 0,0..9,11, grows to 0,0..11,14 for the shadow and to -1,-1..11,14 for the border, which
    // makes a 13 x 16 picture.
    Span area = {0, 0, w - 1, h - 1};
    if (shadow)
        area.Grow(sx, sy, sx + w - 1, sy + h - 1);
    if (border)
        area.Grow(-bw, -bw, w - 1 + bw, h - 1 + bw);
    // Never above 0, since the area starts at the glyph's own corner. Subtracting them turns glyph
    // coordinates into positions in the new picture: in the example the glyph lands at (1, 1) and
    // the shadow at (3, 4).
    const i64 mx = area.left, my = area.top;
    const i64 nw = area.right - mx + 1, nh = area.bottom - my + 1;
    BufferHolder grown(zglNewLetterImage(nw, nh, formatARGB));
    if (!grown.buffer)
        return;
    if (shadow) {
        // The shadow is the glyph's own shape in the shadow colour, so the layer has the glyph's
        // size and is moved only when it is blended.
        BufferHolder layer(zglNewLetterImage(w, h, formatARGB));
        if (!layer.buffer)
            return;
        PaintShadow(decoration, layer.buffer, offset, advance);
        (void)zglMultiplierBlendImageBuffer(layer.buffer, glyph, 0, 0, nullptr);
        (void)zglBlendImageBuffer(grown.buffer, layer.buffer, static_cast<int>(sx - mx),
                                  static_cast<int>(sy - my), nullptr);
    }
    if (border) {
        // `g` holds the shape reached so far and `a` collects its shifted copies. With one buffer
        // for both, a shift would pick up pixels added by the shift before it.
        BufferHolder a(zglNewLetterImage(nw, nh, formatARGB));
        BufferHolder g(zglNewLetterImage(nw, nh, formatARGB));
        if (!a.buffer || !g.buffer)
            return;
        (void)zglAdditionalBlendImageBuffer(g.buffer, glyph, static_cast<int>(-mx),
                                            static_cast<int>(-my), nullptr);
        static constexpr int kShifts[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        // Each step spreads the shape by one pixel left, right, up and down, so bw steps reach bw
        // pixels along each axis. With a width of 0 or less the shape stays that of the glyph.
        for (i64 step = 0; step < bw; ++step) {
            for (const auto& shift : kShifts)
                (void)zglAdditionalBlendImageBuffer(a.buffer, g.buffer, shift[0], shift[1],
                                                    nullptr);
            (void)zglCopyImageBuffer(g.buffer, a.buffer, 0, 0, nullptr);
        }
        // `a` is free to be overwritten with the border colour, because the last step has copied
        // the finished shape into `g`, which now serves as the mask.
        PaintBorder(decoration, a.buffer, offset, advance);
        (void)zglMultiplierBlendImageBuffer(a.buffer, g.buffer, 0, 0, nullptr);
        (void)zglBlendImageBuffer(grown.buffer, a.buffer, 0, 0, nullptr);
    }
    (void)zglBlendImageBuffer(grown.buffer, body.buffer, static_cast<int>(-mx),
                              static_cast<int>(-my), nullptr);
    (void)zglReleaseImageBuffer(glyph);
    // Take keeps the holder from releasing the picture that the letter now owns.
    letter->image = grown.Take();
}

// A negative count means up to the last letter, and a negative first starts at 0. A range beyond
// the list is cut, so first 2 with count 100 on five letters handles letters 2 to 4.
int ZGLLetterer::DecorateLetters(const ZGLLetteringDecoration* decoration, int first, int count) {
    const int total = GetLetterCount();
    const int from = std::max(first, 0);
    // The sum is taken in 64 bits because a large count added to `from` could overflow an int.
    const int end = count < 0 ? total : static_cast<int>(std::min<i64>(i64{from} + count, total));
    for (int i = from; i < end; ++i)
        if (letters[static_cast<std::size_t>(i)].image)
            DecorateLetter(decoration, &letters[static_cast<std::size_t>(i)]);
    return 0;
}

// Replaces the list by a single letter that shows all pictures. It returns 1 with the list cleared
// when no letter has a picture, and 1 with the list kept when the merged image cannot be made.
int ZGLLetterer::MergeLetters() {
    bool any = false;
    // `image` bounds the pixels and `cell` the advance boxes; the two differ wherever a glyph is
    // offset from its cell.
    Span image = {}, cell = {};
    for (const Letter& l : letters) {
        if (!l.image)
            continue;
        const i64 ix = i64{l.x} + l.offsetX, iy = i64{l.y} + l.offsetY;
        const Span li = {ix, iy, ix + l.image->width - 1, iy + l.image->height - 1};
        const Span lc = {l.x, l.y, i64{l.x} + l.advanceX - 1, i64{l.y} + l.advanceY - 1};
        // The first letter sets both rectangles; growing from the zero rectangle would wrongly
        // take in the point (0, 0).
        if (!any) {
            image = li;
            cell = lc;
            any = true;
        } else {
            image.Grow(li.left, li.top, li.right, li.bottom);
            cell.Grow(lc.left, lc.top, lc.right, lc.bottom);
        }
    }
    if (!any) {
        ClearLetters(0);
        return 1;
    }
    ZGLImageBuffer* merged =
        zglNewLetterImage(image.right - image.left + 1, image.bottom - image.top + 1, formatARGB);
    if (!merged)
        return 1;
    for (Letter& l : letters) {
        if (!l.image)
            continue;
        // The merged image is ARGB, so grey pictures are expanded first; one that stays grey for
        // want of memory is left out.
        ExpandLetterImage(&l);
        if ((l.image->format & formatTypeMask) == formatGray)
            continue;
        // Inside the merged image, which is small: the sums are taken in
        // 64 bits, since a cell and its glyph offset may each be near the
        // 32-bit limits.
        (void)zglBlendImageBuffer(merged, l.image,
                                  static_cast<int>(i64{l.x} + l.offsetX - image.left),
                                  static_cast<int>(i64{l.y} + l.offsetY - image.top), nullptr);
    }
    // Only now may the old letters go, as their positions and pictures were read above.
    ClearLetters(0);
    Letter one;
    one.image = merged;
    // The spans are 64 bits wide but the letter's fields 32: 3000000000 becomes 2147483647 instead
    // of wrapping to a negative number.
    auto clamp = [](i64 v) { return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX)); };
    one.x = clamp(cell.left);
    one.y = clamp(cell.top);
    // Chosen so that x + offsetX is again the left edge of the pixels: a cell starting at 10 with
    // pixels from 8 gives x 10 and offset -2.
    one.offsetX = clamp(image.left - cell.left);
    one.offsetY = clamp(image.top - cell.top);
    one.advanceX = clamp(cell.right - cell.left + 1);
    one.advanceY = clamp(cell.bottom - cell.top + 1);
    letters.push_back(one);
    return 0;
}

// An empty list gives 1 and leaves `out` alone. Otherwise the result is 0, even if the picture
// could not be copied; `out->image` is then null.
int ZGLLetterer::CopyFirstLetter(Letter* out, const ZGLLetteringDecoration* decoration) {
    if (letters.empty())
        return 1;
    *out = letters.front();
    if (out->image) {
        // The structure copy shares the list's buffer, so it is replaced at once. Decorating the
        // shared one would change or release the picture of the letter in the list.
        out->image = CopyBuffer(out->image);
        DecorateLetter(decoration, out);
    }
    return 0;
}

// Returns 0 only when the picture has reached `image`; a letter without a picture, such as one
// that could not be made, gives 1.
int ZGLLetterer::DrawLetter(ZGLImageObject* image, ZGLLetteringContext::Point* offsetOut,
                            i32* advanceOut, ZGLFontObject* font,
                            const ZGLLetteringDecoration* decoration, u32 character) {
    Letter letter;
    std::vector<u8> work;
    MakeLetter(font, &letter, &work, character);
    // Must come before the size is read below, since a shadow or border can replace the picture by
    // a larger one.
    DecorateLetter(decoration, &letter);
    int result = 1;
    if (letter.image && image) {
        ZGLImageBufferInfo info;
        info.format = letter.image->format;
        info.depth = letter.image->depth;
        info.width = letter.image->width;
        info.height = letter.image->height;
        if (image->CreateBuffer(&info, 0, 1, 0) == NBX_SUCCESS &&
            image->CopyImageBuffer(letter.image) == NBX_SUCCESS)
            result = 0;
    }
    // Offset and advance are reported even when the result is 1, so a caller can still move on
    // past a character with no picture.
    if (offsetOut)
        *offsetOut = {letter.offsetX, letter.offsetY};
    if (advanceOut)
        *advanceOut = letter.advanceX;
    // The letter is local and belongs to no list, so its picture has to be released here.
    Release(letter);
    return result;
}

}  // namespace ZerovaGL
