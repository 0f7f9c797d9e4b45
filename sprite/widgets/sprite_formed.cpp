// The formed page: its skin reference, image swaps by resource id and its
// stored form.
#include "sprite/widgets/sprite_formed.h"

#include "graphics/object/saving_mapper.h"
#include "sprite/core/sprite_lock.h"
#include "sprite/core/sprite_stream.h"
#include "sprite/skin/skin_manager.h"

// Keeps a page tied to the skin manager that its images come from. The manager is held by
// reference, shared with duplicates and stored as a name after the base sprite's data.
// SetSpriteImage needs that reference to be set first, since it resolves clip texts through it.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSpriteFormed, ZerovaGL::ZGLSprite);

namespace ZerovaGL {

ZGLSpriteFormed::~ZGLSpriteFormed() = default;

ZGLSkinManager* ZGLSpriteFormed::GetSkinManager() const {
    return skinManager.Get();
}

void ZGLSpriteFormed::SetSkinManager(ZGLSkinManager* skin) {
    skinManager = skin;
}

ZGLObject* ZGLSpriteFormed::Duplicate() {
    SpriteLock lock;
    auto* copy = new ZGLSpriteFormed;
    if (!copy)
        return nullptr;
    copy->CopyFrom(*this);
    // The duplicate refers to the same manager; the skin itself is not copied.
    copy->skinManager = skinManager;
    return copy;
}

int ZGLSpriteFormed::WriteObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::WriteObject(stream);
    if (own != 0)
        return own;
    return ZGLObjectSavingMapper::WriteThreadReference(stream, skinManager.Get());
}

int ZGLSpriteFormed::ReadObject(SSystem::SFileInterface* stream) {
    SpriteLock lock;
    const int own = ZGLSprite::ReadObject(stream);
    if (own != 0)
        return own;
    sprite_stream::Reader r(stream);
    SSystem::SString name;
    // The name is read even when the thread has no mapper, so the stream ends up behind this
    // object's data. In that case the reference stays as it was.
    r.String(name);
    if (!r.Ok())
        return 1;
    if (ZGLObjectSavingMapper* mapper = ZGLObjectSavingMapper::GetThreadMapper())
        skinManager = SSystem::DynamicCast<ZGLSkinManager>(mapper->FindObject(name.GetText()));
    return 0;
}

void ZGLSpriteFormed::SetSpriteImage(const SSystem::SString& path,
                                     const SSystem::SString& imageClip) {
    ZGLSkinManager* skin = skinManager.Get();
    if (!skin)
        return;
    ZGLImageClip clip;
    static_cast<void>(skin->ParseImageClip(&clip, imageClip.GetText()));
    // One lock covers both finding the sprite and attaching the image, so the target cannot change
    // hands between the two steps.
    SpriteLock lock;
    if (ZGLSprite* target = FindSprite(path))
        target->AttachAnimation(clip.GetImage(), clip.clip);
}

}  // namespace ZerovaGL
