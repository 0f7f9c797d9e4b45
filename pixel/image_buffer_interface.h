// Buffer interfaces: copies of a picture kept elsewhere (a DIB section, a
// system-memory shadow, a texture, a back reference to an image object),
// attached to an image-buffer record in a singly linked list. The record
// tells them what was written; they bring their copy up to date when asked
// to commit.
//
// The lists and the walk from a view to its root are guarded by
// SSystem::ProcessCriticalSection; interfaces are always called with the
// lock left, so an interface may call back into the record.
#pragma once

#include "base/object/object.h"
#include "pixel/image_buffer.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

// Kind codes of attached interfaces.
inline constexpr u32 kInterfaceE3DTexture = 1;
inline constexpr u32 kInterfaceNoShadeMaterial = 3;
inline constexpr u32 kInterfaceImageObject = 4;
inline constexpr u32 kInterfaceSystemMemory = 16;
inline constexpr u32 kInterfaceDIBitmap = 256;
inline constexpr u32 kInterfaceOpenGLTexture = 0x1000000;

class ZGLImageBufferInterface : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    explicit ZGLImageBufferInterface(u32 kind) : kind(kind) {}
    ~ZGLImageBufferInterface() override = default;
    ZGLImageBufferInterface(const ZGLImageBufferInterface&) = delete;
    ZGLImageBufferInterface& operator=(const ZGLImageBufferInterface&) = delete;

    void DeleteThis() { delete this; }

    // The whole picture changed; by default the same as NotifyModified of
    // everything.
    [[nodiscard]] virtual NBXError NotifyChanged(ZGLImageBuffer* record, int parameter);
    // A rectangle (null: everything) of the picture was written.
    [[nodiscard]] virtual NBXError NotifyModified(ZGLImageBuffer* record, const Rect* rect);
    // Brings the attached copy up to date from the record; 0 done.
    [[nodiscard]] virtual NBXError CommitBuffer(ZGLImageBuffer* record);
    // Copies the attached copy back into the record's pixels; 0 done.
    [[nodiscard]] virtual NBXError ReadBackBuffer(ZGLImageBuffer* record, u32 flags);
    // 0 unless the interface builds mipmaps.
    [[nodiscard]] virtual NBXError RequestMipmaps();
    // True: deleted when the record's format or size changes.
    virtual bool IsReleasedOnReformat(ZGLImageBuffer* record);
    // True: deleted when that image object lets go of the record.
    virtual bool IsReleasedWithImage(ZGLImageObject* image);

    u32 GetKind() const { return kind; }

    ZGLImageBufferInterface* next = nullptr;  // the list of the record it is attached to
    const u32 kind;
};

// A system-memory copy of a picture that has no pixels of its own (its
// picture lives only on a device): the description with a packed line
// pitch, and the memory.
class ZGLImageSystemMemory : public ZGLImageBufferInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLImageSystemMemory() : ZGLImageBufferInterface(kInterfaceSystemMemory) {}

    // Takes over the record's description and sizes the memory for it;
    // nothing else is read. 1 when the size is absurd or memory runs out.
    [[nodiscard]] NBXError CommitBuffer(ZGLImageBuffer* record) override;
    bool IsReleasedOnReformat(ZGLImageBuffer* record) override;

    const ZGLImageBufferInfo& GetInfo() const { return info; }
    // The memory, or null while it is empty.
    u8* GetPixels() { return memory.GetLength() ? memory.GetData() : nullptr; }

private:
    ZGLImageBufferInfo info;
    SSystem::SArray<u8> memory;
};

}  // namespace ZerovaGL

// Pushes the interface at the head of the record's list.
void zglAttachBufferInterface(ZGLImageBuffer* record, ZerovaGL::ZGLImageBufferInterface* iface);
// Unlinks it when present; false otherwise.
bool zglDetachBufferInterface(ZGLImageBuffer* record, ZerovaGL::ZGLImageBufferInterface* iface);
// The first interface of that kind on the record, else (unless
// thisRecordOnly) on its root. `owner` is the record; `rect` the record's
// area in the interface's record ({0, 0, width, height} on the record
// itself, the view rectangle on the root).
ZerovaGL::ZGLImageBufferInterface* zglFindBufferInterface(ZGLImageBuffer* record, u32 kind,
                                                          ZGLImageBuffer** owner, Rect* rect,
                                                          bool thisRecordOnly);
// The last non-zero result of the record's interfaces; a view then asks its
// root, whose result is returned.
[[nodiscard]] NBXError zglNotifyImageBufferChanged(ZGLImageBuffer* record, int parameter);
// The rectangle goes to the record's interfaces, then, moved by the view
// rectangle's origin (or the whole view rectangle for null), to the root's,
// whose result is returned.
[[nodiscard]] NBXError zglNotifyImageBufferModified(ZGLImageBuffer* record, const Rect* rect);
// CommitBuffer over the record's interfaces and then over the root's (each
// with its own record); the last non-zero result.
[[nodiscard]] NBXError zglCommitImageBufferInterfaces(ZGLImageBuffer* record);
[[nodiscard]] NBXError zglRequestImageBufferMipmaps(ZGLImageBuffer* record);
// Unlink and delete every interface / those that ask for it.
void zglDeleteBufferInterfaces(ZGLImageBuffer* record);
void zglReleaseInterfacesOnReformat(ZGLImageBuffer* record);
void zglReleaseInterfacesWithImage(ZGLImageBuffer* record, ZerovaGL::ZGLImageObject* image);
