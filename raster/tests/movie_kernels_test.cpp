// The movie frame kernels: colour conversion, the twelve prediction kernels
// and the two-source average, the prediction line driver (fast path in both
// kernel sets, and its fallbacks), and the key-frame line output.
#include "raster/kernels/movie_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "raster/tests/support/processor_word.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::KernelForm;
using Form = KernelForm;

using Pixel = std::array<u8, 4>;

TEST(MovieConvertPixel, ConvertsAndSaturates) {
    // U and V are signed bytes, and the fourth byte passes through unchanged. With isSigned false
    // the colours stop at 0 and 255: Y = 250 with V = 127 gives G = 155, and R stops at 255. With
    // isSigned true, Y is signed as well and the limits are -128 and 127: Y = 120 with U = 100
    // would give B = 295, so it becomes 127.
    const struct {
        Pixel yuva;
        bool isSigned;
        Pixel bgra;
    } cases[] = {
        {{100, 0, 0, 7}, false, {100, 100, 100, 7}},
        {{100, 64, 0, 7}, false, {212, 76, 100, 7}},  // B + 112, G - 24
        {{100, 0, 64, 0}, false, {100, 52, 196, 0}},  // G - 48, R + 96
        {{250, 0, 127, 0}, false, {250, 155, 255, 0}},
        {{5, 0x80, 0, 0}, false, {0, 53, 5, 0}},  // U = -128
        {{120, 100, 0, 0}, true, {127, 83, 120, 0}},
        {{0x9C, 0, 0x80, 9}, true, {0x9C, 0xFC, 0x80, 9}},  // Y = -100, V = -128
    };
    for (const auto& c : cases) {
        Pixel out{};
        tavikConvertPixel(c.yuva.data(), out.data(), c.isSigned);
        EXPECT_EQ(out, c.bgra) << int{c.yuva[0]} << " " << int{c.yuva[1]} << " " << int{c.yuva[2]};
    }
}

// Two source lines of 17 pixels each (the kernels read one pixel on).
struct Lines2 {
    static constexpr std::ptrdiff_t kPitch = 17 * 4;
    std::array<u8, 2 * kPitch> bytes{};
    // All four bytes of the pixel get the same value, so a result can be checked without regard to
    // the channel.
    void Fill(u32 line, u32 pixel, u8 value) {
        std::memset(&bytes[line * kPitch + pixel * 4], value, 4);
    }
};

TEST(MoviePredictionKernels, EachEntryItsRule) {
    // Neighbours that differ show up horizontal averaging, while the constant second line adds a
    // known share to the vertical and four-pixel modes.
    Lines2 alternating;  // p: 0, 255, 0, ...; q: 100
    for (u32 x = 0; x < 17; ++x) {
        alternating.Fill(0, x, x % 2 ? 255 : 0);
        alternating.Fill(1, x, 100);
    }
    // The sum 10 + 21 is odd, so rounding up and truncating give different results, 16 and 15.
    Lines2 steps;  // p: 10, q: 21
    for (u32 x = 0; x < 17; ++x) {
        steps.Fill(0, x, 10);
        steps.Fill(1, x, 21);
    }
    // Entries 0 to 3 round up: a horizontal pair gives (0 + 255 + 1) / 2 = 128, and four pixels
    // give (0 + 255 + 100 + 100 + 2) / 4 = 114. Entries 4 to 7 truncate, giving 127 and 15.
    // Entries 8 to 11 take the results of 0 to 3 and average them with the destination, rounding
    // up: (255 + 40 + 1) / 2 = 148 for the odd pixels of entry 8, and (114 + 40) / 2 = 77 for
    // entry 11.
    const struct {
        u32 entry;
        const Lines2* source;
        u8 destination;  // before, for the accumulating entries
        u8 even, odd;    // result at even and odd pixels
    } cases[] = {
        {0, &alternating, 0, 0, 255},   {1, &alternating, 0, 128, 128},
        {2, &steps, 0, 16, 16},         {3, &alternating, 0, 114, 114},
        {4, &alternating, 0, 0, 255},   {5, &alternating, 0, 127, 127},
        {6, &steps, 0, 15, 15},         {7, &steps, 0, 15, 15},  // no diagonal: vertical
        {8, &alternating, 40, 20, 148}, {9, &alternating, 40, 84, 84},
        {10, &steps, 40, 28, 28},       {11, &alternating, 40, 77, 77},
    };
    for (const auto& c : cases) {
        // Four guard bytes of 0xEE follow the 64 bytes of output and show any write past the
        // sixteenth pixel.
        std::array<u8, 64 + 4> out;
        out.fill(0xEE);
        // The accumulating entries read the destination as an input, so it has to be set before
        // the call. The guard bytes keep their 0xEE.
        std::memset(out.data(), c.destination, 64);
        const u8* next =
            tavikPredictionKernels[c.entry](c.source->bytes.data(), Lines2::kPitch, out.data());
        // A kernel returns its source moved on by one pitch, ready for the next line.
        EXPECT_EQ(next, c.source->bytes.data() + Lines2::kPitch) << c.entry;
        for (u32 i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], (i / 4) % 2 ? c.odd : c.even) << "entry " << c.entry << " byte " << i;
        EXPECT_EQ(out[64], 0xEE) << c.entry;
    }
    std::array<u8, 64> forward, backward, out;
    forward.fill(255);
    backward.fill(3);
    // Each source is halved before the sum, so 255 and 3 give 127 + 1 = 128. The exact average
    // would be 129.
    tavikAverageTwoSources(forward.data(), backward.data(), out.data());
    for (u8 v : out)
        ASSERT_EQ(v, 128);  // 127 + 1
}

// A frame of W x 16 pixels: its macroblock row of samples, output and work
// images, line buffer and motion records.
struct Frame {
    // The width is rounded up to whole groups of 16 pixels, so 20 pixels need two. Each group
    // takes 1024 bytes of samples, 64 for each of its 16 lines. The context points straight into
    // the vectors of this object, so a copied Frame would still point into the first one, and a
    // vector that is replaced needs its pointers set again.
    Frame(u32 width, u32 lines, u32 outputBytes = 4, u32 workBytes = 4)
        : width(width),
          groups((width + 15) / 16),
          row(std::size_t{groups} * 1024),
          line(std::size_t{groups} * 64),
          output(std::size_t{width} * outputBytes * 16, 0),
          work(std::size_t{width} * workBytes * 16, 0),
          records(groups * 2) {
        c.outputBase = output.data();
        c.outputPitch = static_cast<std::ptrdiff_t>(width * outputBytes);
        c.outputPixelBytes = outputBytes;
        c.frameWidth = width;
        c.lineCount = lines;
        c.currentMotion = records.data();
        c.planeCount = 3;
        c.macroBlockRow = row.data();
        c.lineBuffer = line.data();
        c.workBase = work.data();
        c.workPitch = static_cast<std::ptrdiff_t>(width * workBytes);
        c.workPixelBytes = workBytes;
        c.motionRecords = records.data();
    }
    // Samples of pixel (x, y) in the layout of the form that reads them.
    void SetSamples(u32 x, u32 y, Pixel s, bool planar) {
        // `y` must be below 16, the lines of one macroblock row. In the planar form four
        // neighbouring pixels share 16 bytes, four for each component. For x = 22 and y = 2 the
        // line starts at 1024 + 128 and i is 6: component 1 goes to byte 16 + 4 + 2 = 22 in the
        // planar form and to byte 6 * 4 + 1 = 25 in pixel order.
        u8* group = row.data() + (x / 16) * 1024 + y * 64;
        const u32 i = x % 16;
        for (u32 p = 0; p < 4; ++p)
            group[planar ? (i / 4) * 16 + p * 4 + i % 4 : i * 4 + p] = s[p];
    }

    u32 width;
    // This is declared before the vectors because members are initialised in order of declaration,
    // and the vector sizes use it.
    u32 groups;
    std::vector<u8> row, line, output, work;
    std::vector<MovieMotionRecord> records;
    MovieDecodeContext c{};
};

// A reference image of 4-byte pixels.
struct Reference {
    Reference(u32 width, u32 height) : pitch(width * 4), pixels(std::size_t{width} * 4 * height) {}
    // The position is not checked. The half-pixel modes read one pixel to the right or one line
    // below, so callers leave that margin inside the picture.
    const u8* At(u32 x, u32 y) const { return pixels.data() + y * pitch + x * 4; }
    std::ptrdiff_t pitch;
    std::vector<u8> pixels;
};

TEST(MoviePredictRow, NoReferenceGivesTwiceTheDifference) {
    raster_test::ProcessorWord word;
    for (const Form form : {Form::kSse, Form::kMmx, Form::kPlain}) {
        word.Use(form);
        Frame f(16, 16);
        // The SSE and MMX sets read planar samples, while the plain form reads them in pixel
        // order.
        const bool planar = form != Form::kPlain;
        // The samples are signed differences and are doubled onto a prediction of zero: 50 gives
        // 100 and 70 gives 140. The bytes 0xEC and 0x90 are -20 and -112, so their doubles stop at
        // 0.
        const Pixel differences[] = {{50, 0, 0, 70}, {100, 0, 0, 0}, {0xEC, 0, 0, 0x90}};
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                f.SetSamples(x, y, differences[(x + y) % 3], planar);
        // The motion records are zero-initialised, so both reference pointers are null and there
        // is no prediction to add to.
        tavikPredictRow(&f.c);
        const Pixel expected[] = {{100, 100, 100, 140}, {200, 200, 200, 0}, {0, 0, 0, 0}};
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                for (u32 b = 0; b < 4; ++b)
                    ASSERT_EQ(f.output[y * 64 + x * 4 + b], expected[(x + y) % 3][b])
                        << int(form) << " at " << x << "," << y << " byte " << b;
        EXPECT_EQ(f.c.currentMotion, f.records.data() + 1);  // a row of 16 lines done
    }
}

TEST(MoviePredictRow, HalfPixelModesInEachSet) {
    Reference ref(40, 20);
    for (u32 y = 0; y < 20; ++y)
        for (u32 x = 0; x < 40; ++x)
            std::memset(ref.pixels.data() + y * ref.pitch + x * 4, x % 2 ? 255 : 0, 4);
    // Mode 1 averages the columns 0 and 255, which the SSE set rounds up to 128 and the MMX set
    // truncates to 127. With kMovieNoHalfPixel the mode is ignored and the columns are copied as
    // they are.
    const struct {
        Form form;
        u32 decodeFlags;
        u8 even, odd;
    } cases[] = {{Form::kSse, 0, 128, 128},
                 {Form::kMmx, 0, 127, 127},
                 {Form::kSse, kMovieNoHalfPixel, 0, 255},
                 {Form::kMmx, kMovieNoHalfPixel, 0, 255}};
    raster_test::ProcessorWord word;
    for (const auto& c : cases) {
        word.Use(c.form);
        Frame f(32, 4);  // zero differences
        f.c.decodeFlags = c.decodeFlags;
        f.c.forwardPitch = ref.pitch;
        // One macroblock uses just the forward reference and the other just the backward one. Both
        // start in an even column, so even output pixels take even reference pixels.
        f.records[0] = {ref.At(2, 1), nullptr, 1, 0};
        f.records[1] = {nullptr, ref.At(4, 1), 0, 1};
        f.c.backwardPitch = ref.pitch;
        tavikPredictRow(&f.c);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 32; ++x)
                ASSERT_EQ(f.output[y * 128 + x * 4], x % 2 ? c.odd : c.even)
                    << int(c.form) << " flags " << c.decodeFlags << " at " << x << "," << y;
        // The pointers moved on by the four lines and stayed with their records.
        EXPECT_EQ(f.records[0].forward, ref.At(2, 5));
        EXPECT_EQ(f.records[1].backward, ref.At(4, 5));
        EXPECT_EQ(f.c.currentMotion, f.records.data());  // fewer than 16 lines
    }
}

TEST(MoviePredictRow, BothReferences) {
    Reference forward(16, 17), backward(16, 17);
    std::fill(forward.pixels.begin(), forward.pixels.end(), u8{255});
    std::fill(backward.pixels.begin(), backward.pixels.end(), u8{2});
    // SSE gives (255 + 2 + 1) / 2 = 129, while MMX adds the halves 127 + 1 = 128. Both references
    // are flat, so the half-pixel mode does not change the values going into the average.
    const struct {
        Form form;
        u8 value;
    } cases[] = {{Form::kSse, 129}, {Form::kMmx, 128}};  // rounded up; truncated halves
    raster_test::ProcessorWord word;
    for (const auto& c : cases) {
        word.Use(c.form);
        Frame f(16, 2);
        f.c.forwardPitch = forward.pitch;
        f.c.backwardPitch = backward.pitch;
        // Half-pixel modes: the MMX set averages full pixels only.
        f.records[0] = {forward.At(0, 0), backward.At(0, 0), 2, 2};
        tavikPredictRow(&f.c);
        for (u32 i = 0; i < 2 * 64; ++i)
            ASSERT_EQ(f.output[i], c.value) << int(c.form) << " " << i;
        EXPECT_EQ(f.records[0].forward, forward.At(0, 2));
        EXPECT_EQ(f.records[0].backward, backward.At(0, 2));
    }
}

// Random samples and motion; the fast path (SSE set, planar samples) and
// the 4-byte fallback (pixel order) give the same frame for modes 0-2,
// where both average with rounding up.
TEST(MoviePredictRow, FastPathAndFallbackAgree) {
    // The seed is fixed, so a failing round comes back with the same data.
    nbx_test::Random random(0x3C0);
    raster_test::ProcessorWord word;
    for (int round = 0; round < 20; ++round) {
        Reference forward(80, 40), backward(80, 40);
        for (auto* r : {&forward, &backward})
            for (u8& v : r->pixels)
                v = static_cast<u8>(random.Next());
        std::vector<Pixel> samples(48 * 16);
        for (Pixel& s : samples)
            for (u8& v : s)
                v = static_cast<u8>(random.Next());
        std::vector<MovieMotionRecord> records(3);
        for (MovieMotionRecord& r : records) {
            // The two low bits choose the references: 0 is neither, 1 forward, 2 backward and 3
            // both.
            const u32 kind = random.Below(4);
            r.forward = kind & 1 ? forward.At(random.Below(60), random.Below(20)) : nullptr;
            r.backward = kind & 2 ? backward.At(random.Below(60), random.Below(20)) : nullptr;
            r.forwardMode = random.Below(3);
            r.backwardMode = random.Below(3);
        }
        std::vector<u8> outputs[2];
        for (int form = 0; form < 2; ++form) {
            word.Use(form == 0 ? Form::kSse : Form::kPlain);
            Frame f(48, 16);
            // The driver moves the pointers in the records, so each form starts from a fresh copy.
            // The assignment may give the vector new storage, so both context pointers are set
            // again below.
            f.records = records;
            f.c.currentMotion = f.c.motionRecords = f.records.data();
            f.c.forwardPitch = forward.pitch;
            f.c.backwardPitch = backward.pitch;
            for (u32 y = 0; y < 16; ++y)
                for (u32 x = 0; x < 48; ++x)
                    f.SetSamples(x, y, samples[y * 48 + x], form == 0);
            tavikPredictRow(&f.c);
            outputs[form] = f.output;
            for (u32 m = 0; m < 3; ++m) {
                // A null reference has to stay null and must not be advanced with the others.
                EXPECT_EQ(f.records[m].forward,
                          records[m].forward ? records[m].forward + 16 * forward.pitch : nullptr);
                EXPECT_EQ(f.records[m].backward, records[m].backward
                                                     ? records[m].backward + 16 * backward.pitch
                                                     : nullptr);
            }
            // The width of 48 makes three macroblocks, so a finished row moves on by three
            // records.
            EXPECT_EQ(f.c.currentMotion, f.records.data() + 3);
        }
        ASSERT_EQ(outputs[0], outputs[1]) << round;
    }
}

TEST(MoviePredictRow, GenericFallbackKeepsTheFourthByte) {
    // Three-byte output pixels and a width that is not a multiple of 16.
    raster_test::ProcessorWord word;
    word.Use(Form::kSse);
    // The 20 pixels take two macroblocks, the second with four visible pixels. The output has
    // three bytes for each pixel while the work image has four.
    Frame f(20, 3, 3, 4);
    std::vector<u8> reference(20 * 3 * 20 + 64);  // the 16 lines of every macroblock
    for (std::size_t i = 0; i < reference.size(); ++i)
        reference[i] = static_cast<u8>(i * 7);
    f.c.forwardPitch = 20 * 3;
    f.records[0] = {reference.data(), nullptr, 0, 0};
    // The second macroblock starts 16 pixels of three bytes further on, so both records together
    // read one continuous picture and a single index serves the whole line below.
    f.records[1] = {reference.data() + 16 * 3, nullptr, 0, 0};
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 20; ++x)
            f.SetSamples(x, y, {static_cast<u8>(x), 0, 0, 99}, true);
    tavikPredictRow(&f.c);
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 20; ++x)
            for (u32 b = 0; b < 3; ++b) {
                const int predicted = reference[y * 60 + x * 3 + b];
                // The sample x is doubled onto the reference and the sum stops at 255: at x = 19 a
                // reference of 240 plus 38 gives 255.
                ASSERT_EQ(f.output[y * 60 + x * 3 + b], std::min(predicted + 2 * int(x), 255))
                    << x << "," << y << " byte " << b;
            }
}

TEST(MovieOutputKeyRow, FastPathAndFallbacksAgree) {
    nbx_test::Random random(0x6E7);
    const u32 width = 37;  // two whole groups, then one of five pixels
    std::vector<Pixel> samples(width * 5);
    for (Pixel& s : samples)
        for (u8& v : s)
            v = static_cast<u8>(random.Next());
    raster_test::ProcessorWord word;
    // The last two cases change the output or work pixel size. Their bytes must still match those
    // of the 4-byte cases.
    const struct {
        Form form;
        u32 outputBytes, workBytes;
    } cases[] = {{Form::kSse, 4, 4},
                 {Form::kMmx, 4, 4},
                 {Form::kPlain, 4, 4},
                 {Form::kSse, 3, 4},
                 {Form::kPlain, 3, 3}};
    for (const auto& c : cases) {
        word.Use(c.form);
        Frame f(width, 5, c.outputBytes, c.workBytes);
        // The sample layout follows the kernel form, not the pixel size, so the SSE case with
        // 3-byte output still gets planar samples.
        for (u32 y = 0; y < 5; ++y)
            for (u32 x = 0; x < width; ++x)
                f.SetSamples(x, y, samples[y * width + x], c.form != Form::kPlain);
        tavikOutputKeyRow(&f.c);
        for (u32 y = 0; y < 5; ++y)
            for (u32 x = 0; x < width; ++x) {
                Pixel expected;
                // The single-pixel converter is the reference for all the forms. With 3-byte
                // output its fourth byte is not compared.
                tavikConvertPixel(samples[y * width + x].data(), expected.data(), false);
                for (u32 b = 0; b < c.outputBytes; ++b)
                    ASSERT_EQ(f.output[(y * width + x) * c.outputBytes + b], expected[b])
                        << int(c.form) << " " << c.outputBytes << " at " << x << "," << y;
            }
        // The output has room for 16 lines, so the byte after the fifth line exists and still
        // holds its initial zero.
        EXPECT_EQ(f.output[5 * width * c.outputBytes], 0);  // the sixth line untouched
    }
}

TEST(MovieConvertRow, NeedsThreePlanes) {
    Frame f(16, 16);
    f.c.planeCount = 2;
    std::fill(f.row.begin(), f.row.end(), u8{50});
    tavikConvertRow(&f.c, 0);
    // With two planes the call must leave the work image as it was created, all zero.
    EXPECT_EQ(f.work, std::vector<u8>(f.work.size(), 0));
    // The same frame with three planes does get written, which shows that the plane count alone
    // held the conversion back.
    f.c.planeCount = 3;
    tavikConvertRow(&f.c, 0);
    EXPECT_NE(f.work, std::vector<u8>(f.work.size(), 0));
}

}  // namespace
