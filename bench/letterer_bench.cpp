// 100,000 mixed ASCII and kana characters laid out and merged into one
// picture: the letterer (LayoutText + MergeLetters) with a bitmap font
// against FreeType with its small-bitmap cache (FTC_SBitCache_Lookup), a
// greedy line breaker and a blit of each glyph into a 32-bit picture.
// Both use the same glyphs: VL Gothic at 12 pixels, rendered by FreeType
// once and stored as the engine's bitmap font. Before timing, both sides
// must break the text into the same lines and put down the same ink.
// Ratio: FreeType time / engine time.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_check.h"
#include "bench/ratio_summary_reporter.h"
#include "graphics/font/bitmap_font.h"
#include "graphics/font/font.h"
#include "runtime/memory/byte_buffer.h"
#include "sprite/text/letterer.h"
#include "testing/bitmap_font_writer.h"
#include "testing/xorshift_random.h"

namespace {

using namespace ZerovaGL;

// FreeType opens this file itself, through Requester, when the first lookup needs the face. If the
// font is absent, it is that lookup which fails, not FT_Init_FreeType.
constexpr char kFontPath[] = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";
constexpr int kPixelSize = 12;
// Both sides break at this width: EngineContext passes it as the right edge of the writable
// rectangle, and Peer tests it before placing each character.
constexpr int kLineWidth = 2000;
constexpr int kCharacters = 100000;

// The text: words of 2 to 9 ASCII letters and runs of hiragana, with
// blanks between.
std::u16string MakeText() {
    // The seed is fixed, so the text does not vary with the time or the machine's state.
    nbx_test::Random r(59);
    std::u16string text;
    // Each pass adds 3 to 10 characters, blank included, so the loop can end up to 9 past
    // kCharacters; the resize below cuts the last word short to make the count exact.
    while (text.size() < kCharacters) {
        const u32 n = 2 + r.Below(8);
        const bool kana = r.Below(3) == 0;
        // The kana run from 0x3042 to 0x3091, which stays inside the Unicode hiragana block. About
        // one word in three is kana.
        for (u32 i = 0; i < n; ++i)
            text += kana ? static_cast<char16_t>(0x3042 + r.Below(80))
                         : static_cast<char16_t>('a' + r.Below(26));
        text += u' ';
    }
    text.resize(kCharacters);
    return text;
}

// The manager owns the two caches and the faces it opens, so only the manager and the library are
// released by hand.
struct FreeTypeSide {
    FT_Library library = nullptr;
    FTC_Manager manager = nullptr;
    FTC_CMapCache cmaps = nullptr;
    FTC_SBitCache sbits = nullptr;
    FTC_ImageTypeRec type = {};

    // The manager calls this when it needs a face it does not hold. The face ID is ignored because
    // there is only one font, and the manager takes over the face returned.
    static FT_Error Requester(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
        return FT_New_Face(library, kFontPath, 0, face);
    }

    FreeTypeSide() {
        BenchRequire(FT_Init_FreeType(&library) == 0, "FT_Init_FreeType");
        // The three zeros select FreeType's default limits for open faces, open sizes and cached
        // bytes.
        BenchRequire(FTC_Manager_New(library, 0, 0, 0, Requester, nullptr, &manager) == 0,
                     "FTC_Manager_New");
        BenchRequire(FTC_CMapCache_New(manager, &cmaps) == 0, "FTC_CMapCache_New");
        BenchRequire(FTC_SBitCache_New(manager, &sbits) == 0, "FTC_SBitCache_New");
        // The ID is only a key that the manager compares and passes to Requester. It is never
        // followed as a pointer, so 1 will do.
        type.face_id = reinterpret_cast<FTC_FaceID>(1);
        type.width = kPixelSize;
        type.height = kPixelSize;
        // FT_LOAD_RENDER turns outlines into bitmaps with one byte of coverage per pixel, the form
        // that both the font builder and the blit in Peer read.
        type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER;
    }
    ~FreeTypeSide() {
        // The manager goes first because its faces belong to the library; after FT_Done_FreeType
        // it would be releasing dead objects.
        FTC_Manager_Done(manager);
        FT_Done_FreeType(library);
    }

    // Maps the character through the face's current character map (-1) and fetches its bitmap. No
    // cache node is requested, so nothing pins the bitmap: a pointer must not be kept across many
    // lookups, and Peer looks each glyph up again in its second pass.
    FTC_SBit Glyph(char16_t c) {
        const FT_UInt index = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, c);
        FTC_SBit sbit = nullptr;
        if (FTC_SBitCache_Lookup(sbits, &type, index, &sbit, nullptr) != 0)
            return nullptr;
        return sbit;
    }

    int LineHeight() {
        FT_Size size;
        FTC_ScalerRec scaler = {type.face_id, kPixelSize, kPixelSize, 1, 0, 0};
        BenchRequire(FTC_Manager_LookupSize(manager, &scaler, &size) == 0, "LookupSize");
        // Size metrics are in 64ths of a pixel, so 896 gives 14 pixels.
        return static_cast<int>(size->metrics.height >> 6);
    }
    int Ascender() {
        FT_Size size;
        FTC_ScalerRec scaler = {type.face_id, kPixelSize, kPixelSize, 1, 0, 0};
        BenchRequire(FTC_Manager_LookupSize(manager, &scaler, &size) == 0, "LookupSize");
        return static_cast<int>(size->metrics.ascender >> 6);
    }
};

// One instance serves the font builder, the check and the timed runs, so the timed runs find the
// caches already filled.
FreeTypeSide& FreeType() {
    static FreeTypeSide side;
    return side;
}

// The glyphs of the text as the engine's bitmap font, registered by name.
void RegisterEngineFont(const std::u16string& text) {
    // Text() calls this every time it is used; the flag keeps the font from being built and
    // registered again.
    static bool done = false;
    if (done)
        return;
    done = true;
    FreeTypeSide& ft = FreeType();
    std::map<char16_t, u32> placed;
    nbx_test::font::GlyphData glyphs;
    nbx_test::font::Set set;
    set.nominalSize = kPixelSize;
    // These two slots take FreeType's own ascender and line height, so that both sides put
    // baselines and line tops at the same places.
    set.metrics[1] = ft.Ascender();
    set.metrics[5] = ft.LineHeight();
    u32 offset = 0;
    // Each distinct character gets one glyph record, at its first appearance; the map serves to
    // recognise repeats.
    for (char16_t c : text) {
        if (placed.count(c))
            continue;
        FTC_SBit g = ft.Glyph(c);
        BenchRequire(g != nullptr, "glyph");
        // The cache keeps rows g->pitch bytes apart, while the font's bitmap is packed at
        // g->width, hence the copy row by row.
        std::vector<u8> bitmap(static_cast<size_t>(g->width) * g->height);
        for (int y = 0; y < g->height; ++y)
            std::memcpy(bitmap.data() + y * g->width, g->buffer + y * g->pitch, g->width);
        // FreeType counts a bitmap's top upwards from the baseline; the font wants it downwards
        // from the top of the line. With an ascender of 10 and a top of 8, the glyph starts 2 rows
        // down.
        glyphs.Place(offset, static_cast<u32>(g->xadvance), g->left, ft.Ascender() - g->top,
                     g->width, g->height, bitmap);
        placed[c] = offset;
        set.entries.push_back({c, offset});
        // A record takes 20 bytes plus one per pixel, so a 7 by 9 glyph moves the offset on by 83.
        offset += 20 + static_cast<u32>(bitmap.size());
    }
    const std::vector<u8> bytes = nbx_test::font::Write({set}, glyphs);
    auto* file = new SSystem::SByteBuffer();
    BenchRequire(file->SetLength(static_cast<u32>(bytes.size())), "font file");
    std::memcpy(file->GetData(), bytes.data(), bytes.size());
    auto* loader = new ZGLBitmapFontLoader();
    BenchRequire(loader->Open(file) == 0, "font open");
    ZGLFont::RegisterFont(u"BenchGothic", loader);
}

// Besides returning the text, this registers the font, so it must run before any CreateFont that
// asks for "BenchGothic".
const std::u16string& Text() {
    static const std::u16string text = MakeText();
    RegisterEngineFont(text);
    return text;
}

// Filled in only when measuring; the timed runs return it as zeros.
struct Result {
    int lines = 0;
    u64 ink = 0;  // sum of the alpha channel
};

// The height is practically unlimited, so only the width ends a line, as in Peer. Hyphening and
// prohibition are left at zero and null because Peer has no such rules.
ZGLLetteringContext EngineContext() {
    ZGLLetteringContext c;
    c.rectWritable = {0, 0, kLineWidth, 0x3FFFFFFF};
    c.minHyphening = 0;
    c.strProhibition = nullptr;
    return c;
}

// A new letterer for each call makes every timed pass do the whole layout and merge again.
Result Engine(ZGLFont& font, bool measure) {
    ZGLLetterer letterer;
    ZGLLetteringContext c = EngineContext();
    letterer.LayoutText(&font, &c, Text().c_str());
    Result r;
    if (measure) {
        // A line is counted whenever y changes from one letter to the next: 0, 0, 14, 14, 28 makes
        // three. This must come before MergeLetters, after which letter 0 carries the merged
        // picture.
        int lastY = -1;
        for (int i = 0; i < letterer.GetLetterCount(); ++i)
            if (letterer.GetLetter(i)->y != lastY) {
                lastY = letterer.GetLetter(i)->y;
                ++r.lines;
            }
    }
    BenchRequire(letterer.MergeLetters() == 0, "MergeLetters");
    if (measure) {
        const ZGLImageBuffer* image = letterer.GetLetter(0)->image;
        for (i32 y = 0; y < image->height; ++y)
            for (i32 x = 0; x < image->width; ++x)
                r.ink += image->pixels[y * image->pitchLine + x * 4 + 3];
    }
    return r;
}

// Greedy breaking by the same rule (a character goes to the next line when
// its advance would pass the width), glyphs blitted with the same "over".
Result Peer(bool measure) {
    FreeTypeSide& ft = FreeType();
    const std::u16string& text = Text();
    const int lineHeight = ft.LineHeight(), ascender = ft.Ascender();
    // Where each character goes.
    std::vector<int> xs(text.size()), ys(text.size());
    // Positions are worked out first, because the height of the picture is known only once the
    // last line has been broken.
    int x = 0, y = 0, lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        FTC_SBit g = ft.Glyph(text[i]);
        // With x at 1995, an advance of 5 just fits and one of 6 starts a new line. Blanks follow
        // the same rule as other characters.
        if (x + g->xadvance > kLineWidth) {
            x = 0;
            y += lineHeight;
            ++lines;
        }
        xs[i] = x;
        ys[i] = y;
        x += g->xadvance;
    }
    // A margin for glyphs that reach past their cells.
    constexpr int kMargin = 16;
    // y is the top of the last line, so one more line height covers it; the margin is added on
    // both sides, giving a width of 2032.
    const int width = kLineWidth + 2 * kMargin, height = y + lineHeight + 2 * kMargin;
    std::vector<u32> picture(static_cast<size_t>(width) * height, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        FTC_SBit g = ft.Glyph(text[i]);
        const int left = kMargin + xs[i] + g->left, top = kMargin + ys[i] + ascender - g->top;
        for (int row = 0; row < g->height; ++row) {
            u32* dst = picture.data() + static_cast<size_t>(top + row) * width + left;
            const u8* src = g->buffer + row * g->pitch;
            for (int col = 0; col < g->width; ++col) {
                const u32 a = src[col];
                if (a == 0)
                    continue;
                // White multiplied by its coverage: 0x80 becomes 0x80808080, with alpha and
                // colours alike.
                const u32 s = a * 0x01010101u;
                const u32 inv = 255 - a;
                u32 d = dst[col], out = 0;
                // Each channel becomes d * (255 - a) / 255, rounded, plus a. For d = 64 and a =
                // 128 that is 32 + 128 = 160. The sum cannot pass 255, so no channel carries into
                // the next.
                for (int shift = 0; shift < 32; shift += 8)
                    out |= ((((d >> shift) & 0xFF) * inv + 127) / 255 + ((s >> shift) & 0xFF))
                           << shift;
                dst[col] = out;
            }
        }
    }
    Result r;
    if (measure) {
        r.lines = lines;
        for (u32 p : picture)
            r.ink += p >> 24;
    }
    // In timed runs nothing reads the picture, so this keeps the compiler from dropping the blit.
    benchmark::DoNotOptimize(picture.data());
    return r;
}

// Both benchmarks call this, so the check also happens when a filter selects just one of them; the
// flag limits it to the first call.
void CheckSameOutput() {
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    ZGLFont font;
    ZGLFontStyle style{0, kPixelSize, SSystem::SString(u"BenchGothic")};
    (void)Text();
    BenchRequire(font.CreateFont(&style) == 0, "CreateFont");
    const Result engine = Engine(font, true);
    const Result peer = Peer(true);
    BenchRequire(engine.lines == peer.lines, "the same lines");
    // Ink is unsigned, so the smaller sum is taken from the larger to avoid wrapping round. The
    // limit below is a thousandth of Peer's ink.
    const double difference =
        double(engine.ink > peer.ink ? engine.ink - peer.ink : peer.ink - engine.ink);
    BenchRequire(difference <= 0.001 * double(peer.ink), "the same ink");
    std::printf("lines %d, ink %llu (engine) %llu (FreeType)\n", engine.lines,
                static_cast<unsigned long long>(engine.ink),
                static_cast<unsigned long long>(peer.ink));
}

void EngineLayout(benchmark::State& state) {
    CheckSameOutput();
    ZGLFont font;
    ZGLFontStyle style{0, kPixelSize, SSystem::SString(u"BenchGothic")};
    BenchRequire(font.CreateFont(&style) == 0, "CreateFont");
    // The font is created before the loop, so its cost stays out of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(Engine(font, false));
}
BENCHMARK(EngineLayout)->Unit(benchmark::kMillisecond);

void FreeTypeLayout(benchmark::State& state) {
    CheckSameOutput();
    for (auto _ : state)
        benchmark::DoNotOptimize(Peer(false));
}
BENCHMARK(FreeTypeLayout)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The two names must match the functions registered with BENCHMARK, since the reporter is
    // given them as text.
    RatioSummaryReporter reporter(
        "FreeType time / engine time, 100,000 characters (above 1: the engine is faster)",
        {{"layout and merge", "EngineLayout", "FreeTypeLayout"}}, 18);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
