// A read-only file object over one resource of a Windows executable. The
// image's headers and resource directory are parsed here, from any file
// object holding the image, so the executable need not be loaded as a
// module; the resource's bytes are then read from the image on demand.
//
// Note for Windows sources: <windows.h> defines FindResource as a macro;
// #undef it after including both headers before calling the method.
#pragma once

#include <cstdint>

#include "base/file/file_object.h"
#include "base/file/pe_image.h"

// Where one resource's bytes lie in the image file.
struct EXEResourceLocation {
    u32 offset = 0;
    u32 size = 0;
};

// A resource type, name or language given as a number rather than a text.
inline const char* nbxResourceId(u16 id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id));
}

class EXEImageFileObject : public NBXFileObject {
    NBX_DECLARE_CLASS()

public:
    EXEImageFileObject() = default;
    ~EXEImageFileObject() override;
    EXEImageFileObject(const EXEImageFileObject&) = delete;
    EXEImageFileObject& operator=(const EXEImageFileObject&) = delete;

    [[nodiscard]] NBXFileObject* Duplicate() override { return nullptr; }
    // Reads inside the open resource only.
    [[nodiscard]] u32 Read(void* buffer, u32 bytes) override;
    [[nodiscard]] u32 Write(const void*, u32) override { return 0; }
    u32 GetLength() override { return windowLength_; }
    // Moves inside the open resource; the target is clamped to its bounds.
    [[nodiscard]] u32 Seek(i32 offset, u32 origin) override;
    u32 GetPosition() override;
    // Part of the class's interface without any caller; does nothing.
    virtual u32 Reserved(u32, u32, u32, u32, u32) { return 0; }

    // Parses the image's headers and resource directory. Null on success,
    // else a message. The image stays the caller's and must outlive its use
    // here; it is expected at its start.
    [[nodiscard]] const char* OpenPEImageFile(NBXFileObject* image);
    // Frees the parsed head and forgets the image (which is not deleted).
    void ClosePEImageFile();
    // Looks a resource up. type and name are numbers up to 0xFFFF (see
    // nbxResourceId) or ANSI texts; only the low 16 bits of language count,
    // 0 taking the first language. Null on success, else a message.
    [[nodiscard]] const char* FindResource(EXEResourceLocation& out, const char* type,
                                           const char* name, u32 language);
    // Finds the resource and makes it this object's contents. A failure
    // keeps the resource opened before.
    [[nodiscard]] const char* OpenResource(const char* type, const char* name, u32 language);

private:
    [[nodiscard]] bool ReadImageAt(u64 position, void* buffer, u32 bytes);
    [[nodiscard]] bool ParseImage();
    u64 WindowPosition();

    NBXFileObject* image_ = nullptr;  // not owned
    // The image's bytes from its start up to its first resource data.
    u8* head_ = nullptr;
    u32 headLength_ = 0;
    u32 imageLength_ = 0;
    bool hasResourceSection_ = false;
    nbx::pe::SectionHeader resourceSection_{};
    bool windowOpen_ = false;
    u32 windowStart_ = 0;
    u32 windowLength_ = 0;
};
