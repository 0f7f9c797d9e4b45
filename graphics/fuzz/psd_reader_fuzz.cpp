// Arbitrary bytes as a Photoshop document: open it, read every layer
// record and layer picture and the merged picture, then once more as a
// layered composition. No picture may hold more samples than the file's
// bytes can fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/object/smart_image.h"
#include "graphics/psd/image_composition.h"
#include "graphics/psd/psd_reader.h"
#include "runtime/file/memory_reference_file.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// PackBits makes at most 128 bytes of 2.
void CheckSize(ZerovaGL::ZGLImageObject& image, std::size_t size) {
    ZGLImageBufferInfo info;
    if (image.GetImageInfo(&info) == 0)
        Check(u64(info.width) * u64(info.height) <= 128 * u64(size) + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u8> bytes(data, data + size);
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    PSD::FileReader reader;
    if (reader.Open(&file) == 0) {
        Check(reader.GetColourModeData().GetLength() <= size);
        for (u32 i = 0; i < reader.GetLayerCount(); ++i) {
            PSDLayerInfo info;
            Check(reader.GetLayerInfo(&info, i) == 0);
            Check(info.channelCount <= PSDLayerInfo::kMaxChannels);
            Check(info.width >= 0 && info.height >= 0);
            ZerovaGL::ZGLSmartImage image;
            (void)reader.ReadLayerImage(&image, static_cast<int>(i));
            CheckSize(image, size);
        }
        ZerovaGL::ZGLSmartImage merged;
        (void)reader.ReadLayerImage(&merged, -1);
        CheckSize(merged, size);
    }
    NBX_IGNORE_STATUS(file.Seek(0, SSystem::kSeekBegin), "a memory file rewinds to 0 always");
    ZerovaGL::ZGLImageComposition composition;
    (void)composition.ReadPsdFile(&file);
    Check(composition.GetTreeCount() <= composition.GetLayerCount());
    for (u32 i = 0; i < composition.GetLayerCount(); ++i) {
        ZGLRect r;
        (void)composition.GetLayer(i)->LayerSizeOf(&r, 0);
    }
    return 0;
}
