// ZGLResourceManager: a named store of engine objects (images, sounds, any
// other SObject) that owns what it holds. ZGLSkinManager extends it with
// skin packages: an archive whose entry "system.inf" declares image and
// sound resources stored in the same archive, named styles and pages. It
// loads resources at once or on first use, hands them out by id, parses
// image clip texts and gives the page builder the style and page elements.
#pragma once

#include "graphics/object/zgl_object.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/memory/byte_buffer.h"
#include "runtime/thread/sync.h"
#include "runtime/xml/xml_document.h"
#include "sprite/skin/image_clip.h"

namespace ZerovaGL {

class ZGLAudioPlayer;
class ZGLImageObject;
class ZGLSprite;
class ZGLSpriteButton;
class ZGLSpriteFormed;

class ZGLResourceManager : public ZGLObject {
    NBX_DECLARE_CLASS()

public:
    ZGLResourceManager() = default;
    ~ZGLResourceManager() override;

    // Not copied; nothing stored.
    ZGLObject* Duplicate() override { return nullptr; }
    [[nodiscard]] int WriteObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int ReadObject(SSystem::SFileInterface*) override { return 0; }
    [[nodiscard]] int Reset() override { return 0; }

    // Stores or replaces (deleting the previous object); the manager owns
    // `object` from here on. 0.
    virtual int AddResource(const char16_t* name, SSystem::SObject* object);
    // Removes and deletes the entry of exactly that name. 0.
    virtual int RemoveResource(const char16_t* name);
    virtual void RemoveAllResources();
    // Removes every object that nothing refers to any more.
    virtual void CleanupResource();
    virtual SSystem::SObject* GetResource(const char16_t* name);
    virtual ZGLImageObject* GetImage(const char16_t* name);
    virtual ZGLAudioPlayer* GetSound(const char16_t* name);

    u32 GetResourceCount() const { return resources.GetLength(); }

protected:
    // The table's object of that name, or null.
    SSystem::SObject* FindResource(const char16_t* name) const;

    SSystem::STagSortArray<SSystem::SObject> resources;
};

class ZGLSkinManager : public ZGLResourceManager {
    NBX_DECLARE_CLASS()

public:
    ZGLSkinManager() = default;
    ~ZGLSkinManager() override;

    // The resource operations run inside the manager's critical section.
    int AddResource(const char16_t* name, SSystem::SObject* object) override;
    int RemoveResource(const char16_t* name) override;
    void RemoveAllResources() override;
    void CleanupResource() override;
    // The loaded object, or one loaded now from its declaration and the
    // stored copy of its entry.
    SSystem::SObject* GetResource(const char16_t* name) override;
    ZGLImageObject* GetImage(const char16_t* name) override;
    ZGLAudioPlayer* GetSound(const char16_t* name) override;

    // ---- skin packages: 0 read, 1 failed (the manager then empty; but a
    // file that does not open leaves the loaded skin untouched) ----
    [[nodiscard]] virtual int LoadSkinFile(const char16_t* path, bool staticResources);
    [[nodiscard]] virtual int ReadSkinFile(SSystem::SFileInterface* stream, bool staticResources);
    // Empties resources, declarations, stored entries, styles and pages.
    virtual void RemoveSkinResource();

    // ---- pages and widgets (the formed-page builder) ----
    // A new page built from the description of that id: null when the id
    // is unknown or the page cannot be set up.
    virtual ZGLSpriteFormed* CreateFormedPage(const char16_t* id);
    // The same on an existing page; 1 when the id is unknown or the page
    // cannot be set up.
    virtual int BuildFormedPage(ZGLSpriteFormed* page, const char16_t* id);
    // Drops the page's children, gives it its background or buffer and
    // this manager as its skin. 1 when the description lacks what it needs.
    virtual int SetupPage(ZGLSpriteFormed* page, const SSystem::SXMLDocument* element);
    // A button of the style of that id, sized by its normal-state picture.
    virtual ZGLSpriteButton* CreateButton(const char16_t* styleId);
    // Builds the item children of the description onto the page. 0.
    virtual int CreateItems(ZGLSpriteFormed* page, const SSystem::SXMLDocument* element);
    // The item builders: the widget of an item element, or null when it
    // lacks its style, size or pieces.
    virtual ZGLSprite* CreateRectangleItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateImageItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateStaticFrameItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateStaticTextItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateSmartTextItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateEditTextItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateProgressBarItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateButtonItem(const SSystem::SXMLDocument* element);
    virtual ZGLSprite* CreateScrollBarItem(const SSystem::SXMLDocument* element);

    // An "image" (decoded by the image codecs) or "sound" (an audio player
    // in the playback mode of "way") from the stream; null for other kinds
    // and when it cannot be made.
    virtual SSystem::SObject* LoadResource(const SSystem::SXMLDocument* element,
                                           SSystem::SFileInterface* stream);
    // The "style", "page" or "window" element of that id, or null.
    virtual const SSystem::SXMLDocument* GetStyle(const char16_t* id);
    virtual const SSystem::SXMLDocument* GetPage(const char16_t* id);

    // An image clip from its text: an id, then optionally
    // ":RECT(x,y,width,height)". 0 when the id names an image, else 1
    // (the clip then has no image).
    int ParseImageClip(ZGLImageClip* clip, const char16_t* text);

    u32 GetDeclarationCount() const { return declarations.GetLength(); }
    u32 GetStyleCount() const { return styles.GetLength(); }
    u32 GetPageCount() const { return pages.GetLength(); }
    // Depth of the resource lock's use on the calling thread's calls.
    int GetLockNesting() const { return nesting; }

private:
    class Locked;

    SSystem::SCriticalSection section;
    int nesting = 0;
    SSystem::STagSortArray<SSystem::SXMLDocument> declarations;
    SSystem::STagSortArray<SSystem::SByteBuffer> contents;
    SSystem::STagSortArray<SSystem::SXMLDocument> styles;
    SSystem::STagSortArray<SSystem::SXMLDocument> pages;
};

}  // namespace ZerovaGL
