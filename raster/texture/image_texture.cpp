// Software textures of pictures: the attached buffer interface, its lookup
// and the 32-bit copies of 16-bit pictures.
#include "raster/texture/image_texture.h"

#include <new>

#include "graphics/object/image_object.h"
#include "pixel/pixel_convert.h"
#include "runtime/object/object.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLImageE3DTexture, ZerovaGL::ZGLImageBufferInterface);

namespace ZerovaGL {

namespace {

// The record (format, size, pitches) of a 32-bit picture at `pixels` with
// the colour type and alpha flag of `info`.
ZGLImageBuffer Record32Of(const ZGLImageBufferInfo& info, u8* pixels, i32 pitch) {
    ZGLImageBuffer record;
    record.format = info.format;
    record.depth = 32;
    record.width = info.width;
    record.height = info.height;
    // The pixel step has to agree with the depth of 32 bits, whatever the source had in info.
    record.pitchPixel = 4;
    record.pitchLine = pitch;
    record.pixels = pixels;
    return record;
}

// Converts a 16-bit picture into the 32-bit pixels at `pixels`.
bool ConvertTo32(const ZGLImageBufferInfo& info, u8* source, u8* pixels, i32 pitch) {
    // The source's layout comes from info, but its pixel address is set separately. The target
    // must already hold height rows of the given pitch.
    ZGLImageBuffer from;
    from.InitFromInfo(info);
    from.pixels = source;
    ZGLImageBuffer to = Record32Of(info, pixels, pitch);
    return zglConvertImageBuffer(&to, &from, 0, 0, nullptr) == NBX_SUCCESS;
}

}  // namespace

// Fills a descriptor that only points at the pixels and palette, so both must outlive its use.
// Clearing it first leaves no stale values in fields that aren't set here.
void e3dDescribeImage(E3DImageDescriptor* out, const ZGLImageBufferInfo& info, u8* pixels,
                      u32* palette, u32 paletteEntries) {
    *out = {};
    out->size = kE3DDescriptorSize;
    out->format = info.format;
    out->pixels = pixels;
    out->palette = palette;
    // Without a palette the count is forced to 0, so bounds checks against it fail for every
    // index.
    out->paletteEntries = palette ? paletteEntries : 0;
    out->width = info.width;
    out->height = info.height;
    out->depth = info.depth;
    out->pitch = info.pitchLine;
    out->imageBytes = static_cast<i32>(static_cast<i64>(info.height) * info.pitchLine);
    out->colorClip = info.colorClip;
}

ZGLImageE3DTexture::~ZGLImageE3DTexture() {
    if (texture)
        NBX_IGNORE_STATUS(e3dReleaseTexture(texture), "the interface holds one reference");
}

NBXError ZGLImageE3DTexture::NotifyModified(ZGLImageBuffer*, const Rect*) {
    // Only marks the picture. The next CommitBuffer does the work, so several changes in a row
    // cost one conversion.
    dirty = 1;
    return NBX_SUCCESS;
}

// Makes the texture on the first commit that brings a record and afterwards only refreshes it. A
// texture that can't be made still returns success; it shows as a null texture, and the next
// commit tries again.
NBXError ZGLImageE3DTexture::CommitBuffer(ZGLImageBuffer* record) {
    const bool modified = dirty != 0;
    dirty = 0;
    if (!record)
        return NBX_SUCCESS;
    const bool convert = E3DConvertedImage::Needed(record->depth) && record->pixels;
    if (texture) {
        // A 32-bit texture over the record's pixels is current by itself; a
        // converted copy is made again from the modified picture.
        if (modified && convert && texture->pixels != record->pixels &&
            texture->width == record->width && texture->height == record->height)
            (void)ConvertTo32(*record, record->pixels, texture->pixels, texture->pitch);
        return NBX_SUCCESS;
    }
    if (convert) {
        texture = e3dCreateTexture(record->format, record->width, record->height, 32, 0);
        // If the copy fails, the new texture is released and the pointer cleared, so that nobody
        // gets a texture without a picture and the destructor doesn't release it twice.
        if (texture && !ConvertTo32(*record, record->pixels, texture->pixels, texture->pitch)) {
            NBX_IGNORE_STATUS(e3dReleaseTexture(texture), "the new texture has one owner");
            texture = nullptr;
        }
        return NBX_SUCCESS;
    }
    if (record->pixels) {
        // Only indexed depths use the palette; its length follows from the depth, 16 entries for 4
        // bits and 256 for 8.
        const bool paletted = record->palette && record->depth <= 8;
        E3DImageDescriptor image;
        e3dDescribeImage(&image, *record, record->pixels, paletted ? record->palette : nullptr,
                         paletted ? 1u << record->depth : 0);
        texture = e3dCreateTextureFromImage(&image, nullptr, 0);
    } else {
        // With no pixels to wrap or copy, the texture gets the record's own depth and storage of
        // its own.
        texture = e3dCreateTexture(record->format, record->width, record->height, record->depth, 0);
    }
    return NBX_SUCCESS;
}

// Returns null when there is no image or any step fails. No reference is added for the caller: the
// interface keeps the one it releases in its destructor.
E3DTexture* e3dTextureOfImage(ZGLImageObject* image) {
    if (!image)
        return nullptr;
    Rect area;
    ZGLImageBufferInterface* found = image->FindBufferInterface(kInterfaceE3DTexture, &area, true);
    if (!found) {
        auto* made = new (std::nothrow) ZGLImageE3DTexture;
        if (!made)
            return nullptr;
        // Until attaching succeeds the new interface belongs to this function, so a refusal must
        // delete it.
        if (!image->AttachBufferInterface(made, false)) {
            delete made;
            return nullptr;
        }
        // Looked up again through the image instead of using the new object directly, because the
        // texture is made in CommitBuffer, not when the interface is attached.
        found = image->FindBufferInterface(kInterfaceE3DTexture, &area, true);
    }
    auto* bridge = nbxCast<ZGLImageE3DTexture>(found);
    return bridge ? bridge->texture : nullptr;
}

E3DConvertedImage::~E3DConvertedImage() {
    delete[] memory;
}

bool E3DConvertedImage::Convert(const ZGLImageBufferInfo& info, u8* pixels,
                                E3DImageDescriptor* out) {
    // Frees the earlier block first, so a descriptor from a previous Convert is no longer valid,
    // even if this call then fails.
    delete[] memory;
    memory = nullptr;
    if (!pixels || info.width <= 0 || info.height <= 0)
        return false;
    // Both sizes are known to be positive here; a negative one would turn into a huge number when
    // cast. Four times the product of two 31-bit sizes still fits in 64 bits.
    const u64 bytes = u64{4} * static_cast<u64>(info.width) * static_cast<u64>(info.height);
    if (bytes > kMaxPixelBlockBytes)
        return false;
    memory = new (std::nothrow) u8[bytes];
    if (!memory)
        return false;
    const i32 pitch = info.width * 4;
    // On failure the block stays with this object until the next Convert or the destructor, and
    // out hasn't been written.
    if (!ConvertTo32(info, pixels, memory, pitch))
        return false;
    // Keeps only the info part of the record. The pixel address goes to the descriptor separately
    // and stays valid as long as this object holds the block.
    ZGLImageBufferInfo converted = Record32Of(info, memory, pitch);
    e3dDescribeImage(out, converted, memory, nullptr, 0);
    return true;
}

}  // namespace ZerovaGL
