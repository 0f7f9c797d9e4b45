// The device's polygon scan converter on arbitrary input: any clip
// rectangle (also out of range or inverted), any point count the input
// holds, raw float bit patterns for points and normals, random colours, on
// the SSE or the x87 form. Whatever the input, nothing is written outside
// the span list's rows, and every row written lies in the clip rectangle.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/system/processor.h"
#include "raster/e3d_device.h"
#include "raster/fuzz/fuzz_words.h"
#include "testing/fuzz_check.h"

namespace {

constexpr std::uint32_t kCanary = 0x5A5A5A5Au;
constexpr std::size_t kGuard = 8;

using raster_fuzz::Reader;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t control = in.Word();
    ZGLRect clip;
    clip.left = static_cast<i32>(in.Word());
    clip.top = static_cast<i32>(in.Word());
    // Control bit 0: take the far corner as given (any value); else keep
    // the rectangle small and in range, which is where rows get written.
    if ((control & 1) != 0) {
        clip.right = static_cast<i32>(in.Word());
        clip.bottom = static_cast<i32>(in.Word());
    } else {
        clip.left = static_cast<i16>(clip.left);
        clip.top = static_cast<i16>(clip.top);
        clip.right = clip.left + static_cast<i32>(in.Word() % 1024);
        clip.bottom = clip.top + static_cast<i32>(in.Word() % 1024);
    }
    const bool sse = (control & 2) != 0;
    const bool withColours = (control & 4) != 0;
    const bool withNormals = (control & 8) != 0;

    const std::size_t perPoint = 2 + (withColours ? 2 : 0) + (withNormals ? 4 : 0);
    const std::size_t count = in.Left() / 4 / perPoint;
    std::vector<float> points(count * 2);
    std::vector<u32> colours(count * 2);
    std::vector<float> normals(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        for (int k = 0; k < 2; ++k) {
            const std::uint32_t w = in.Word();
            std::memcpy(&points[2 * i + k], &w, 4);
        }
        if (withColours)
            for (int k = 0; k < 2; ++k)
                colours[2 * i + k] = in.Word();
        if (withNormals)
            for (int k = 0; k < 4; ++k) {
                const std::uint32_t w = in.Word();
                std::memcpy(&normals[4 * i + k], &w, 4);
            }
    }

    const i64 height = i64{clip.bottom} - clip.top + 1;
    const std::size_t rows = height >= 1 && height <= 65536 ? static_cast<std::size_t>(height) : 1;
    std::vector<std::uint32_t> block(kGuard * 2 + 2 + rows * 12, kCanary);
    auto* list = reinterpret_cast<E3DSpanList*>(&block[kGuard]);

    const u32 saved = vksGetEnabledProcessorType();
    if (!sse)
        vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
    E3DSpanList* result = e3dScanConvertPolygon(list, &clip, static_cast<u32>(count), points.data(),
                                                withColours ? colours.data() : nullptr,
                                                withNormals ? normals.data() : nullptr);
    vksEnableProcessorType(saved);

    for (std::size_t i = 0; i < kGuard; ++i)
        nbx_test::Check(block[i] == kCanary && block[block.size() - 1 - i] == kCanary);
    if (result == nullptr)
        return 0;
    nbx_test::Check(result == list);
    nbx_test::Check(height >= 1 && height <= 65536);
    nbx_test::Check(list->firstRow >= clip.top && list->firstRow <= list->lastRow &&
                    list->lastRow <= clip.bottom);
    for (i32 r = list->firstRow; r <= list->lastRow; ++r) {
        const E3DSpan& s = list->Rows()[r - list->firstRow];
        nbx_test::Check(s.leftFraction <= 0xFFFF && s.rightFraction <= 0xFFFF);
        nbx_test::Check(s.left >= clip.left && s.left <= clip.right);
        nbx_test::Check(s.right >= clip.left - 1 && s.right <= clip.right);
        const i64 left = i64{s.left} * 65536 + s.leftFraction;
        const i64 right = i64{s.right} * 65536 + s.rightFraction;
        nbx_test::Check(right >= left - 1);
    }
    return 0;
}
