/*
 * Turns a Photoshop document into a flat list of layer images and a group tree over the same
 * objects. LoadPsdFile opens the path and hands the stream to ReadPsdFile, which runs a
 * PSD::FileReader over it, creates a Layer for each record, has the reader fill its pixels and
 * then copies its placement fields. Layers are taken from the top down, so a group's own layer
 * comes before its members and its end marker after them. LayerSizeOf measures the occupied part
 * of a layer in canvas coordinates.
 */
#include "graphics/psd/image_composition.h"

#include <algorithm>

#include "graphics/psd/psd_reader.h"
#include "runtime/memory/smart_buffer.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageComposition, SSystem::SObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageComposition::Layer, ZerovaGL::ZGLImage);

namespace ZerovaGL {

NBXError ZGLImageComposition::LoadPsdFile(const char16_t* path) {
    if (!path)
        return NBX_FAILURE;
    SSystem::SFileInterface* file =
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead);
    if (!file)
        return NBX_FAILURE;
    const NBXError result = ReadPsdFile(file);
    // The reader lives only inside ReadPsdFile, so the stream can go as soon as that returns,
    // whatever the result.
    delete file;
    return result;
}

NBXError ZGLImageComposition::ReadPsdFile(SSystem::SFileInterface* stream) {
    if (!stream)
        return NBX_FAILURE;
    // The reader seeks: a stream without random access is read into memory.
    SSystem::SSmartBuffer memory;
    if (!stream->IsSeekable()) {
        // No bytes (an empty stream or a failed read) is no document.
        if (memory.ReadFromStream(stream, -1) == 0)
            return NBX_FAILURE;
        // The copy is declared before the reader, so it outlives it.
        stream = &memory;
    }
    PSD::FileReader reader;
    if (reader.Open(stream) != NBX_SUCCESS)
        return NBX_FAILURE;
    // Clamped because the header's sides are unsigned. Nothing was changed before this point, so a
    // document that fails to open leaves the earlier canvas and layers in place.
    canvasWidth = static_cast<i32>(std::min<u32>(reader.GetWidth(), 0x7FFFFFFF));
    canvasHeight = static_cast<i32>(std::min<u32>(reader.GetHeight(), 0x7FFFFFFF));
    tree.RemoveAll();
    layers.RemoveAll();
    Layer* group = nullptr;
    const u32 n = reader.GetLayerCount();
    for (u32 e = 0; e < n; ++e) {
        const u32 i = n - 1 - e;  // the top-most first
        PSDLayerInfo info;
        if (reader.GetLayerInfo(&info, i) != NBX_SUCCESS)
            return NBX_FAILURE;
        auto* layer = new Layer();
        if (!layer || layers.Add(layer) < 0)
            return NBX_FAILURE;
        // Group layers and end markers pass through here too; one that cannot be decoded ends the
        // whole load.
        if (reader.ReadLayerImage(layer, static_cast<int>(i)) != NBX_SUCCESS)
            return NBX_FAILURE;
        layer->name = info.name;
        layer->kind = info.kind;
        layer->left = info.left;
        layer->top = info.top;
        layer->blendMode = info.blendKey;
        layer->visible = !(info.flags & 0x02);
        layer->transparency = info.transparency;
        layer->parentGroup = group;
        if (info.kind == layerEndOfGroup) {
            // Closes the open group; a marker without one is ignored.
            if (group)
                group = group->parentGroup;
            // The marker stays in the flat list but does not enter the tree.
            continue;
        }
        const bool added = group ? group->children.Add(layer) >= 0 : tree.Add(layer) >= 0;
        if (!added)
            return NBX_FAILURE;
        // Set after the layer was added, so a group lands in its parent's list and not in its own.
        if (info.kind == layerGroup)
            group = layer;
    }
    return NBX_SUCCESS;
}

bool ZGLImageComposition::Layer::LayerSizeOf(ZGLRect* out, int threshold) {
    ZGLImageBufferInfo info;
    const u8* pixels = LockBuffer(&info, lockRead, nullptr);
    if (!pixels || !out)
        return false;
    ZGLImageLockHolder unlock(this, lockRead);
    u32 b = info.depth / 8;
    // Without the alpha flag the fourth byte is ignored and the colour sum, up to 765, is
    // compared.
    if (b == 4 && !(info.format & formatFlagAlpha))
        b = 3;
    if (b != 1 && b != 3 && b != 4) {
        *out = {left, top, left + info.width - 1, top + info.height - 1};
        return true;
    }
    // Start values that the first hit replaces; maxX still at -1 afterwards means no pixel passed.
    i32 minX = info.width, minY = info.height, maxX = -1, maxY = -1;
    for (i32 y = 0; y < info.height; ++y) {
        const u8* p = pixels + i64{y} * info.pitchLine;
        for (i32 x = 0; x < info.width; ++x, p += info.pitchPixel) {
            const int value = b == 4 ? p[3] : b == 3 ? p[0] + p[1] + p[2] : p[0];
            if (value > threshold) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return false;
    *out = {minX + left, minY + top, maxX + left, maxY + top};
    return true;
}

}  // namespace ZerovaGL
