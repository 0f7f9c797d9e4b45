// Scan conversion of arbitrary polygons and lines: coordinates are raw
// float bit patterns (NaN, infinities, huge and tiny values included), the
// clip rectangle anything up to 512 rows. Whatever the input, the records
// written lie inside the clip and the span list block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/fuzz/fuzz_words.h"
#include "raster/scan/scan_convert.h"
#include "testing/fuzz_check.h"

namespace {

using ZerovaGL::ZGLPaintSpanList;

using raster_fuzz::Reader;

void CheckList(const ZGLPaintSpanList& list, const ZGLRect& clip) {
    nbx_test::Check(list.top >= clip.top && list.top <= list.bottom && list.bottom <= clip.bottom);
    nbx_test::Check(list.total >= 0);
    for (i32 y = list.top; y <= list.bottom; ++y) {
        const ZerovaGL::ZGLPaintSpanRecord& r = list.Row(y);
        const i32 first = static_cast<i32>((i64{r.left} + 0xFFFF) >> 16);
        const i32 last = static_cast<i32>((i64{r.right} - 1) >> 16);
        if (first <= last)
            nbx_test::Check(first >= clip.left && last <= clip.right);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    const std::uint32_t mode = in.Word();
    ZGLRect clip;
    clip.left = static_cast<i32>(in.Word());
    clip.top = static_cast<i32>(in.Word());
    // Width anything, height at most 512 rows so the block stays small.
    clip.right = static_cast<i32>(in.Word());
    const i64 rows = in.Word() % 513;  // 0 (an empty clip) .. 512
    const i64 bottom = i64{clip.top} + rows - 1;
    if (bottom < INT32_MIN || bottom > INT32_MAX)
        return 0;
    clip.bottom = static_cast<i32>(bottom);
    std::vector<std::uint32_t> block((ZGLPaintSpanList::BytesFor(static_cast<i32>(rows)) + 3) / 4);
    auto* list = reinterpret_cast<ZGLPaintSpanList*>(block.data());

    if (mode & 1) {
        const float start[2] = {in.Float(), in.Float()};
        const float end[2] = {in.Float(), in.Float()};
        if (ZerovaGL::ScanConvertLine(list, clip, start, end, static_cast<u8>(mode >> 8)))
            CheckList(*list, clip);
        return 0;
    }
    const bool withColours = mode & 2;
    std::vector<float> vertices;
    std::vector<std::uint32_t> colours;
    while (in.Left() >= 8 && vertices.size() < 2 * 64) {
        vertices.push_back(in.Float());
        vertices.push_back(in.Float());
        if (withColours) {
            colours.push_back(in.Word());
            colours.push_back(in.Word());
        }
    }
    const u32 count = static_cast<u32>(vertices.size() / 2);
    if (count == 0)
        return 0;
    if (ZerovaGL::ScanConvertPolygon(list, clip, vertices.data(), count,
                                     withColours ? colours.data() : nullptr))
        CheckList(*list, clip);
    return 0;
}
