/*
 * Implements the script-visible image, which maps its current pixels as a memory block and can be
 * saved and restored without writing the pixels. Each way of filling the image leaves a record: a
 * view of another image, a loaded file or a created buffer, with originKind telling which one
 * counts. SaveState writes that record, LoadState repeats the load or creation from it, and
 * AfterLoad runs afterwards to attach views and select the saved frame. The methods that change
 * pixels or frames must therefore keep these records in step with the base class.
 */
#include "natives/image_object.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/codec/image_codec.h"
#include "graphics/object/image_object.h"
#include "natives/saved_text.h"
#include "natives/script_image_buffer.h"
#include "vm/object/stream_io.h"
#include "vm/object/virtual_machine.h"

namespace ULCZerova2 {

ULC_IMPLEMENT_WRAPPER_CLASS(ULCImageObject, ULCVolatileObject, ZGLMultiImage)

namespace {

// Open flags of loading: read, share read.
constexpr u32 kOpenForLoading = SSystem::kOpenRead | SSystem::kOpenShareRead;

// The text after the last full stop of the file name (after the last
// backslash or slash); empty when the name has none.
SSystem::SString ExtensionOf(const SSystem::SString& path) {
    // Both positions restart at each separator, so a full stop in a folder name does not count.
    // "a.b/c" gives an empty text and "a/b.tar.gz" gives "gz"; a leading full stop counts too, so
    // ".png" gives "png".
    int start = 0;
    int dot = -1;
    for (int i = 0; i < static_cast<int>(path.GetLength()); ++i) {
        const char16_t c = path.GetAt(i);
        if (c == u'\\' || c == u'/') {
            start = i + 1;
            dot = -1;
        } else if (c == u'.') {
            dot = i;
        }
    }
    return dot >= start ? path.Middle(dot + 1) : SSystem::SString();
}

// Stops at the first word that fails, so the words before it may already be in the stream. The
// caller must treat the whole save as failed.
bool WriteWords(SSystem::SFileInterface* stream, std::initializer_list<u32> words) {
    for (const u32 word : words)
        if (!WriteU32(stream, word))
            return false;
    return true;
}

// What CreateBuffer allocates for a saved description: the block of one
// frame for every frame (six cube faces at least).
u64 RestoredPixelBytes(const ZGLImageBufferInfo& info,
                       const ULCImageObject::CreationRecord& saved) {
    // Returning the largest u64 makes the caller's size comparison refuse the record. It also
    // keeps the multiplication below within its stated bounds.
    if (saved.frameCount > static_cast<u32>(ZerovaGL::ZGLMultiImage::kMaxFrames))
        return ~u64{0};
    // A count of 0 is charged as one frame. With the cube flag, 2 frames are charged as 6, so a
    // block of 1,000 bytes counts as 6,000.
    u64 frames = std::max<u64>(saved.frameCount, 1);
    if (saved.flags & ZerovaGL::ZGLImageObject::bufferCubeFaces)
        frames = std::max<u64>(frames, 6);
    // A block is at most 2^31 bytes and there are at most 2^16 frames.
    return zglImageBufferBlockBytes(&info, ZerovaGL::zglCreationFlagsFromBufferFlags(saved.flags)) *
           frames;
}

}  // namespace

ULCImageObject::ULCImageObject(ULCImageObject& source, const Rect* rect, int side)
    : ZGLMultiImage(source, rect, side) {
    // The base constructor settles which frame is selected, so it is read back instead of assumed.
    // Otherwise a save would record a frame that does not match the view.
    recordedFrame = ZGLMultiImage::GetSelectedFrame(nullptr);
    recordedSide = side;
}

const char16_t* ULCImageObject::GetScriptClassName() {
    return u"ZerovaGL::Image";
}

// Returns a borrowed pointer into the current buffer, or null with length 0 when there is nothing
// to map. LockBuffer and QueryMemoryBlock both rely on it, which keeps script addresses and the
// mapped block on the same start.
u8* ULCImageObject::PixelBlock(u32* length) {
    *length = 0;
    ZGLImageBuffer* current = GetBuffer();
    if (!current || !current->pixels || current->pitchLine == 0 || current->height <= 0)
        return nullptr;
    const u64 span = PixelRowsSpan(*current);
    if (span == 0 || span >= kUnmappableSize)
        return nullptr;
    *length = static_cast<u32>(span);
    // Bottom-up rows: the block starts at the last row, the lowest address.
    return current->pixels - PixelRowsBefore(*current);
}

// The block is worked out anew at each call, so selecting another frame or releasing the buffer
// changes what the object's addresses reach. On null, info is left untouched.
MemoryBlockInfo* ULCImageObject::QueryMemoryBlock(MemoryBlockInfo* info) {
    u32 length = 0;
    u8* start = PixelBlock(&length);
    if (!start)
        return nullptr;
    info->base = 0;
    info->length = length;
    info->host = start;
    return info;
}

NBXError ULCImageObject::SelectFrame(int frame, int side) {
    // The request is recorded before the base class acts and stays recorded even if the selection
    // fails. SaveState writes these two values and AfterLoad selects by them.
    recordedFrame = frame;
    recordedSide = side;
    return ZGLMultiImage::SelectFrame(frame, side);
}

ZerovaGL::ZGLImageObject* ULCImageObject::NewReference(const Rect* rect, int frame, int side) {
    ULCImageObject* made = nullptr;
    // A negative frame makes a view over the source's frames; any other number makes an image
    // holding a reference to that one frame. In the second case both failures return before the
    // wrapper is allocated, so there is nothing to free.
    if (frame < 0) {
        made = new ULCImageObject(*this, rect, side);
    } else {
        ZGLImageBuffer* source = GetFrame(frame);
        if (!source)
            return nullptr;
        ZGLImageBuffer* record = zglCreateImageBufferReference(source, rect, side);
        if (!record)
            return nullptr;
        made = new ULCImageObject;
        made->AttachBuffer(record);
    }
    made->originKind = kViewOrigin;
    // The source is remembered by handle, not by pointer, because the handle can be saved and
    // looked up again in AfterLoad. The frame keeps its sign, as AfterLoad chooses between the
    // same two cases by it.
    made->view.source = handle;
    made->view.frame = frame;
    made->view.side = side;
    if (rect) {
        made->view.rect = *rect;
    } else {
        // Without a rectangle the full image size is stored, since AfterLoad always passes a
        // rectangle when it builds the view again.
        const Size size = GetImageSize();
        made->view.rect = Rect{0, 0, size.width, size.height};
    }
    return static_cast<ZGLMultiImage*>(made);
}

NBXError ULCImageObject::NormalizeToTexture(u32 flags) {
    // The flags are added to those already recorded, so several normalizations can all be repeated
    // by LoadState. They are recorded whatever the base call returns.
    creation.flags |= flags | bufferForTexture;
    return ZGLMultiImage::NormalizeToTexture(flags);
}

NBXError ULCImageObject::NormalizeToMipmapTexture(u32 flags) {
    creation.flags |= flags | bufferForMipmapTexture;
    return ZGLMultiImage::NormalizeToMipmapTexture(flags);
}

NBXError ULCImageObject::NormalizeToRenderTarget(u32 flags) {
    creation.flags |= flags | bufferForRenderTarget;
    // Every frame is converted, not just the selected one, and empty frames are skipped. Results
    // of single frames are dropped, so this method always returns 0.
    for (int i = 0; i < GetFrameCount(); ++i)
        if (ZGLImageBuffer* frame = GetFrame(i))
            (void)zglNormalizeImageBuffer(frame, kImageCreate32Bits | kImageCreatePowerOf2);
    return 0;
}

NBXError ULCImageObject::CreateBuffer(const ZGLImageBufferInfo* info, u32 flags, int frames,
                                      u64 duration) {
    const NBXError result = ZGLMultiImage::CreateBuffer(info, flags, frames, duration);
    // The record is written only after the base call succeeds. The flags are replaced and not
    // merged, because a fresh buffer carries none of the earlier normalizations.
    if (result == 0) {
        originKind = kCreatedOrigin;
        creation.flags = flags;
        creation.frameCount = static_cast<u32>(frames);
        creation.duration = duration;
    }
    return result;
}

void ULCImageObject::ReleaseBuffer() {
    // Only the origin and the flags are reset. The old path or view data may remain, but nothing
    // saves it while originKind does not select it.
    originKind = kNoOrigin;
    creation.flags = 0;
    ZGLMultiImage::ReleaseBuffer();
}

ZerovaGL::ZGLImageObject* ULCImageObject::NewAnimationReference(Rect* rects, int count) {
    ZGLImageObject* shared = ZGLMultiImage::NewAnimationReference(rects, count);
    if (!shared)
        return nullptr;
    auto* smart = static_cast<ZGLSmartImage*>(shared->DynamicCast(&ZGLSmartImage::classInfo));
    ZGLImageBuffer* record = smart ? smart->GetBuffer() : nullptr;
    // The record belongs to the shared image, which is deleted next. The extra reference keeps it
    // alive until the new wrapper holds it.
    if (record)
        (void)zglAddRefImageBuffer(record);
    delete shared;
    if (!record)
        return nullptr;
    auto* made = new ULCImageObject;
    made->AttachBuffer(record);
    return static_cast<ZGLMultiImage*>(made);
}

NBXError ULCImageObject::LoadImage(VirtualMachine* opener, const SSystem::SString& filePath,
                                   const SSystem::SString& mime, u32 flags) {
    // The old pixels go first, so a failed load does not leave the previous image in place.
    ReleaseBuffer();
    // An empty path would name the machine's standard input.
    if (!opener || filePath.GetLength() == 0)
        return 1;
    SSystem::SFileInterface* stream = opener->OpenFile(filePath.GetText(), kOpenForLoading);
    if (!stream)
        return 1;
    const SSystem::SString extension = ExtensionOf(filePath);
    NBXError result = 1;
    SSystem::SString recordedMime;
    // The file extension is tried first. If its decoder fails, the stream is rewound, because that
    // decoder may have consumed part of it, and ReadImage then tries the type and the general
    // search.
    if (ZerovaGL::ZGLImageDecoderInterface* decoder =
            extension.GetLength() ? zglFindImageDecoderByExtension(extension.GetText()) : nullptr) {
        result = decoder->DecodeImage(this, stream, flags);
        if (result != 0)
            (void)stream->Seek(0, SSystem::kSeekBegin);
    }
    if (result != 0) {
        result = ReadImage(stream, mime, flags);
        // The type is recorded only when this second route was taken. After a success by extension
        // it stays empty in the saved record.
        recordedMime = mime;
    }
    // The stream is owned here and is deleted before the result is tested, so success and failure
    // both release it.
    delete stream;
    if (result != 0)
        return 1;
    // The origin is set after decoding, because a decoder works on this image and CreateBuffer
    // would mark it as created. Setting it earlier could lose the file record.
    originKind = kFileOrigin;
    path = filePath;
    mimeType = recordedMime;
    loadFlags = flags;
    return 0;
}

// Leaves the file record alone, since a stream has no path to load from again. The named type is
// only a hint: if its decoder fails, the general search still runs from the start of the stream.
NBXError ULCImageObject::ReadImage(SSystem::SFileInterface* stream, const SSystem::SString& mime,
                                   u32 flags) {
    ReleaseBuffer();
    if (!stream)
        return 1;
    if (ZerovaGL::ZGLImageDecoderInterface* decoder =
            mime.GetLength() ? zglFindImageDecoderByMIMEType(mime.GetText()) : nullptr) {
        if (decoder->DecodeImage(this, stream, flags) == 0)
            return 0;
        (void)stream->Seek(0, SSystem::kSeekBegin);
    }
    return zglDecodeImage(this, stream, flags);
}

// The order of the fields must match LoadState exactly: the base data, five words and the
// duration, then a tail that depends on the origin. An image without an origin has no tail.
NBXError ULCImageObject::SaveState(SSystem::SFileInterface* stream, VirtualMachine* vm,
                                   Context* context) {
    if (ULCVolatileObject::Save(stream, vm, context) != 0 ||
        !WriteWords(stream,
                    {originKind, static_cast<u32>(recordedFrame), static_cast<u32>(recordedSide),
                     creation.flags, creation.frameCount}) ||
        !WriteU64(stream, creation.duration))
        return 1;
    switch (originKind) {
        case kViewOrigin:
            return WriteWords(stream, {view.source, static_cast<u32>(view.frame),
                                       static_cast<u32>(view.side), static_cast<u32>(view.rect.x),
                                       static_cast<u32>(view.rect.y), static_cast<u32>(view.rect.w),
                                       static_cast<u32>(view.rect.h)})
                       ? 0
                       : 1;
        case kFileOrigin:
            return WriteSavedText(stream, path) && WriteSavedText(stream, mimeType) &&
                           WriteU32(stream, loadFlags)
                       ? 0
                       : 1;
        case kCreatedOrigin: {
            // With no current buffer the default description is written, so the tail always has
            // ten words. The last is written as 0, and LoadState reads it without using it.
            ZGLImageBufferInfo info;
            if (ZGLImageBuffer* current = GetBuffer())
                info.Assign(*current);
            return WriteWords(
                       stream,
                       {info.format, info.depth, static_cast<u32>(info.width),
                        static_cast<u32>(info.height), static_cast<u32>(info.ptOrigin.x),
                        static_cast<u32>(info.ptOrigin.y), info.colorClip,
                        static_cast<u32>(info.pitchPixel), static_cast<u32>(info.pitchLine), 0})
                       ? 0
                       : 1;
        }
        default:
            return 0;
    }
}

NBXError ULCImageObject::LoadState(SSystem::SFileInterface* stream, VirtualMachine* vm, Context*) {
    u64 interfaceAddress = 0;
    u32 kind = 0, frame = 0, side = 0;
    // The saved flags are held apart from the creation member, because LoadImage releases the
    // buffer and so clears the member before the flags are needed.
    CreationRecord saved;
    if (!ReadU64(stream, interfaceAddress) || !ReadU32(stream, kind) || !ReadU32(stream, frame) ||
        !ReadU32(stream, side) || !ReadU32(stream, saved.flags) ||
        !ReadU32(stream, saved.frameCount) || !ReadU64(stream, saved.duration))
        return 1;
    AttachVolatileInterface(interfaceAddress);
    // Making the pixels selects frame 0 on the way: the recorded frame is
    // set afterwards, for the pass that selects it again.
    struct RecordFrame {
        ULCImageObject* image;
        i32 frame, side;
        ~RecordFrame() {
            image->recordedFrame = frame;
            image->recordedSide = side;
        }
    } recordFrame{this, static_cast<i32>(frame), static_cast<i32>(side)};
    switch (kind) {
        case kViewOrigin: {
            u32 words[7];
            for (u32& word : words)
                if (!ReadU32(stream, word))
                    return 1;
            // Only the description of the view is restored here. The source is another script
            // object that may not be loaded yet, so the pixels wait for AfterLoad.
            originKind = kViewOrigin;
            view.source = words[0];
            view.frame = static_cast<i32>(words[1]);
            view.side = static_cast<i32>(words[2]);
            view.rect = Rect{static_cast<i32>(words[3]), static_cast<i32>(words[4]),
                             static_cast<i32>(words[5]), static_cast<i32>(words[6])};
            return 0;
        }
        case kFileOrigin: {
            SSystem::SString savedPath, savedMime;
            u32 flags = 0;
            if (!ReadSavedText(stream, savedPath) || !ReadSavedText(stream, savedMime) ||
                !ReadU32(stream, flags))
                return 1;
            // A file that no longer loads is not an error of the restore: the stream was read
            // correctly, so 0 is returned either way.
            if (LoadImage(vm, savedPath, savedMime, flags) == 0) {
                // Only the power-of-two choice is passed as an argument, since each normalization
                // adds its own kind bit. All three bits are tested separately because one image
                // may have had several.
                const u32 argument = saved.flags & bufferNonPowerOf2;
                if (saved.flags & bufferForTexture)
                    (void)NormalizeToTexture(argument);
                if (saved.flags & bufferForMipmapTexture)
                    (void)NormalizeToMipmapTexture(argument);
                if (saved.flags & bufferForRenderTarget)
                    (void)NormalizeToRenderTarget(argument);
            }
            return 0;
        }
        case kCreatedOrigin: {
            u32 words[10];
            for (u32& word : words)
                if (!ReadU32(stream, word))
                    return 1;
            ZGLImageBufferInfo info;
            info.format = words[0];
            info.depth = words[1];
            info.width = static_cast<i32>(words[2]);
            info.height = static_cast<i32>(words[3]);
            info.ptOrigin.x = static_cast<i32>(words[4]);
            info.ptOrigin.y = static_cast<i32>(words[5]);
            info.colorClip = words[6];
            info.pitchPixel = static_cast<i32>(words[7]);
            info.pitchLine = static_cast<i32>(words[8]);
            // Pixels from outside: every frame together within the bound.
            if (RestoredPixelBytes(info, saved) <= kMaxRestoredPixelBytes)
                (void)CreateBuffer(&info, saved.flags, static_cast<int>(saved.frameCount),
                                   saved.duration);
            return 0;
        }
        default:
            return 0;
    }
}

NBXError ULCImageObject::AfterLoad(VirtualMachine* vm, Context*) {
    if (originKind == kViewOrigin) {
        ULCImageObject* source = nullptr;
        if (vm) {
            MachineLock hold(vm);
            if (Object* object = vm->GetObject(view.source))
                source = static_cast<ULCImageObject*>(object->DynamicCast(&classInfo));
        }
        // With no machine, a handle that names no image, or a handle naming this image itself, the
        // view stays empty and the load still succeeds.
        if (!source || source == this)
            return 0;
        if (view.frame < 0) {
            // The view is rebuilt as in NewReference with a negative frame, and the frame the base
            // class then has selected replaces the recorded one.
            ViewFramesOf(*source, &view.rect, view.side);
            recordedFrame = ZGLMultiImage::GetSelectedFrame(nullptr);
        } else if (ZGLImageBuffer* frame = source->GetFrame(view.frame)) {
            if (ZGLImageBuffer* record =
                    zglCreateImageBufferReference(frame, &view.rect, view.side))
                AttachBuffer(record);
        }
    } else if (originKind == kFileOrigin || originKind == kCreatedOrigin) {
        (void)SelectFrame(recordedFrame, recordedSide);
    }
    return 0;
}

}  // namespace ULCZerova2
