// The decoder's own prediction of one macroblock row of a movie frame, on
// the macroblock motion compensation of the lossy decoder.
#include <algorithm>
#include <cstring>

#include "codec/image/lossy_kernels.h"
#include "codec/media/movie_decode_context.h"

void tavikPredictRowGeneric(MovieDecodeContext* context) {
    MovieDecodeContext& c = *context;
    const u32 bytes = c.outputPixelBytes;
    if (bytes == 0 || bytes > 4)
        return;
    const u32 lines = std::min(c.lineCount, 16u);
    const u32 columns = (c.frameWidth + 15) / 16;
    const bool noHalfPixel = (c.decodeFlags & kMovieNoHalfPixel) != 0;
    TAVIK::ZGLImageDecoder::ImageView references[2];
    references[0].linePitch = c.forwardPitch;
    references[1].linePitch = c.backwardPitch;
    alignas(16) u8 area[16 * 64];
    for (u32 m = 0; m < columns; ++m) {
        MovieMotionRecord& record = c.currentMotion[m];
        TAVIK::ZGLImageDecoder::PredictionEntry entry{};
        entry.source[0] = record.forward;
        entry.source[1] = record.backward;
        entry.mode[0] = noHalfPixel ? 0 : record.forwardMode & 3;
        entry.mode[1] = noHalfPixel ? 0 : record.backwardMode & 3;
        entry.present[0] = record.forward != nullptr;
        entry.present[1] = record.backward != nullptr;
        // The whole macroblock into a work area, then the lines and
        // columns that lie in the frame into the output.
        TAVIK::lossy::PredictMacroblock(area, 16 * bytes, bytes, entry, references);
        const u32 pixels = std::min(16u, c.frameWidth - 16 * m);
        for (u32 y = 0; y < lines; ++y)
            std::memcpy(c.outputBase + static_cast<std::ptrdiff_t>(y) * c.outputPitch +
                            std::size_t{16} * m * bytes,
                        area + y * 16 * bytes, std::size_t{pixels} * bytes);
        if (record.forward)
            record.forward += static_cast<std::ptrdiff_t>(lines) * c.forwardPitch;
        if (record.backward)
            record.backward += static_cast<std::ptrdiff_t>(lines) * c.backwardPitch;
    }
}
