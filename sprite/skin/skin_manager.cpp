// The resource manager, the skin manager's packages and lazy loading, and
// image clips.
#include "sprite/skin/skin_manager.h"

#include "codec/archive/zgl_archive_file.h"
#include "graphics/object/image_holder.h"
#include "media/audio_player.h"
#include "runtime/file/file_opener.h"
#include "runtime/parse/string_parser.h"

// Keeps named resources in an owning table and fills it from a skin archive. ReadSkinFile empties
// the old skin, parses system.inf and stores styles, pages and either decoded resources or their
// declarations and file bytes. In the second case GetResource decodes an entry on its first
// request through LoadResource and puts the result into the same table. ParseImageClip uses that
// path to turn a text into a ZGLImageClip. The ZGLSkinManager methods that reach the resource
// table by name hold the section through Locked.
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLResourceManager, ZerovaGL::ZGLObject);
NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLSkinManager, ZerovaGL::ZGLResourceManager);

namespace ZerovaGL {

using SSystem::SFileInterface;
using SSystem::SObject;
using SSystem::SString;
using SSystem::SXMLDocument;

// ---- image clips ----

ZGLImageClip::ZGLImageClip(const ZGLImageClip& other)
    : image(other.image),
      x(other.x),
      y(other.y),
      width(other.width),
      height(other.height),
      rect(other.rect) {
    // A copied pointer would still lead to the other clip's rectangle and dangle once that clip is
    // gone, so only whether a clip is set is taken over.
    clip = other.clip ? &rect : nullptr;
}

ZGLImageClip& ZGLImageClip::operator=(const ZGLImageClip& other) {
    image = other.image;
    x = other.x;
    y = other.y;
    width = other.width;
    height = other.height;
    rect = other.rect;
    clip = other.clip ? &rect : nullptr;
    return *this;
}

void ZGLImageClip::Reset(ZGLImageObject* newImage) {
    image = newImage;
    clip = nullptr;
    x = y = width = height = 0;
}

void ZGLImageClip::SetClipRectangle() {
    // The rectangle is a snapshot: later changes to x, y, width or height reach it only through
    // another call.
    rect = {x, y, width, height};
    clip = &rect;
}

// ---- the resource manager ----

ZGLResourceManager::~ZGLResourceManager() {
    resources.RemoveAll();
}

SObject* ZGLResourceManager::FindResource(const char16_t* name) const {
    return resources.GetAs(name);
}

int ZGLResourceManager::AddResource(const char16_t* name, SObject* object) {
    (void)resources.SetAs(name, object);
    return 0;
}

int ZGLResourceManager::RemoveResource(const char16_t* name) {
    delete resources.TakeAs(name);
    return 0;
}

void ZGLResourceManager::RemoveAllResources() {
    resources.RemoveAll();
}

void ZGLResourceManager::CleanupResource() {
    // Runs from the end so that a removal does not shift entries still to be visited; with an
    // empty table the test fails at once.
    for (u32 i = resources.GetLength(); i-- > 0;) {
        SObject* object = resources.GetValueAt(i);
        // An object stays while a smart reference names it. A plain pointer from GetResource does
        // not count, so a caller that keeps one across a clean-up needs a reference.
        if (object && !object->GetHeadReference())
            resources.RemoveAt(i);
    }
}

SObject* ZGLResourceManager::GetResource(const char16_t* name) {
    return FindResource(name);
}

ZGLImageObject* ZGLResourceManager::GetImage(const char16_t* name) {
    return SSystem::DynamicCast<ZGLImageObject>(FindResource(name));
}

ZGLAudioPlayer* ZGLResourceManager::GetSound(const char16_t* name) {
    return SSystem::DynamicCast<ZGLAudioPlayer>(FindResource(name));
}

// ---- the skin manager ----

// The critical section for one call, with the nesting counter raised
// inside it.
class ZGLSkinManager::Locked {
public:
    explicit Locked(ZGLSkinManager& m) : manager(m) {
        manager.section.Lock();
        // Raised after locking and lowered before unlocking, so the counter changes only while the
        // section is held.
        ++manager.nesting;
    }
    ~Locked() {
        --manager.nesting;
        manager.section.Unlock();
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ZGLSkinManager& manager;
};

ZGLSkinManager::~ZGLSkinManager() {
    declarations.RemoveAll();
    contents.RemoveAll();
    styles.RemoveAll();
    pages.RemoveAll();
    resources.RemoveAll();
}

int ZGLSkinManager::AddResource(const char16_t* name, SObject* object) {
    Locked held(*this);
    return ZGLResourceManager::AddResource(name, object);
}

int ZGLSkinManager::RemoveResource(const char16_t* name) {
    Locked held(*this);
    return ZGLResourceManager::RemoveResource(name);
}

void ZGLSkinManager::RemoveAllResources() {
    Locked held(*this);
    ZGLResourceManager::RemoveAllResources();
}

void ZGLSkinManager::CleanupResource() {
    Locked held(*this);
    ZGLResourceManager::CleanupResource();
}

// The id leads to the declaration, its src to the stored bytes, and those to LoadResource. The
// section is held throughout, so two threads asking for the same id do not both decode it. A
// failed load is not remembered: the next request tries again.
SObject* ZGLSkinManager::GetResource(const char16_t* name) {
    Locked held(*this);
    if (SObject* loaded = FindResource(name))
        return loaded;
    const SXMLDocument* declaration = declarations.GetAs(name);
    if (!declaration)
        return nullptr;
    const SString* src = declaration->GetAttribute(u"src");
    SSystem::SByteBuffer* copy = src ? contents.GetAs(src->GetText()) : nullptr;
    // Rewound each time because an earlier load may have left the position elsewhere, and two ids
    // with the same src share one copy.
    if (!copy || copy->Seek(0, SSystem::kSeekBegin) != 0)
        return nullptr;
    SObject* object = LoadResource(declaration, copy);
    if (!object)
        return nullptr;
    // Straight into the table: the declaration and the copy stay, so a
    // resource cleaned up later loads again on the next request.
    if (resources.SetAs(name, object) < 0)
        return nullptr;
    return object;
}

// Overridden because the base version looks only in the table and would miss a resource that has
// not been loaded yet.
ZGLImageObject* ZGLSkinManager::GetImage(const char16_t* name) {
    return SSystem::DynamicCast<ZGLImageObject>(GetResource(name));
}

ZGLAudioPlayer* ZGLSkinManager::GetSound(const char16_t* name) {
    return SSystem::DynamicCast<ZGLAudioPlayer>(GetResource(name));
}

// The element's tag picks the type, and the caller owns the result. Null covers a missing
// argument, an unknown tag and data that does not decode, where the half-made object is deleted
// first.
SObject* ZGLSkinManager::LoadResource(const SXMLDocument* element, SFileInterface* stream) {
    if (!element || !stream)
        return nullptr;
    const SString& kind = element->GetTag();
    if (kind.CompareWide(u"image") == 0) {
        auto* image = new ZGLImage;
        if (image && image->ReadImage(stream, nullptr) != NBX_SUCCESS) {
            delete image;
            return nullptr;
        }
        return image;
    }
    if (kind.CompareWide(u"sound") == 0) {
        // A way of static gives mode 1 and auto gives mode 2; a missing or different way keeps 0.
        u64 mode = 0;
        if (const SString* way = element->GetAttribute(u"way")) {
            if (way->CompareWide(u"static") == 0)
                mode = 1;
            else if (way->CompareWide(u"auto") == 0)
                mode = 2;
        }
        auto* player = new ZGLAudioPlayer;
        if (player && player->Create(stream, false, mode) != NBX_SUCCESS) {
            delete player;
            return nullptr;
        }
        if (player) {
            // Skin sounds follow the system sound line.
            player->SetLineMask(8);
            player->ApplyVolume();
        }
        return player;
    }
    return nullptr;
}

// Declarations and contents must go along with the resources, or GetResource would load entries of
// the old skin again. Pointers handed out by GetStyle and GetPage end here too.
void ZGLSkinManager::RemoveSkinResource() {
    RemoveAllResources();
    declarations.RemoveAll();
    contents.RemoveAll();
    styles.RemoveAll();
    pages.RemoveAll();
}

int ZGLSkinManager::LoadSkinFile(const char16_t* path, bool staticResources) {
    SFileInterface* file =
        SSystem::SFileOpener::GlobalOpenFile(path, SSystem::kOpenRead | SSystem::kOpenShareRead);
    // A file that does not open leaves the loaded skin as it is.
    if (!file)
        return 1;
    const int result = ReadSkinFile(file, staticResources);
    delete file;
    return result;
}

int ZGLSkinManager::ReadSkinFile(SFileInterface* stream, bool staticResources) {
    // Done before the stream is checked, so a null stream or an unreadable archive leaves no skin
    // loaded, unlike a path that does not open in LoadSkinFile.
    RemoveSkinResource();
    if (!stream)
        return 1;
    // The archive needs a stream it can move in: one that cannot is read
    // into memory first.
    SSystem::SByteBuffer memory;
    if (!stream->IsSeekable()) {
        (void)memory.LoadFile(stream);
        stream = &memory;
    }
    // Declared after memory, so it is destroyed first and never outlives the bytes it may be
    // reading.
    TAVIK::ZGLArchiveFile archive;
    if (archive.Open(stream, false, 0, nullptr) != NBX_SUCCESS)
        return 1;
    SXMLDocument description;
    {
        SFileInterface* entry =
            archive.OpenFile(u"system.inf", SSystem::kOpenRead | SSystem::kOpenShareRead);
        if (!entry)
            return 1;
        const int parsed = description.Read(entry, &description);
        delete entry;
        if (parsed != 0)
            return 1;
    }
    const SXMLDocument* skin = nullptr;
    for (u32 i = 0; i < description.GetChildCount() && !skin; ++i) {
        const SXMLDocument* node = description.GetChildAt(i);
        if (node->GetKind() == SXMLDocument::typeElement &&
            node->GetTag().CompareWide(u"skin") == 0)
            skin = node;
    }
    if (!skin)
        return 1;

    if (const SXMLDocument* list = skin->GetChildByTag(u"resource")) {
        for (u32 i = 0; i < list->GetChildCount(); ++i) {
            const SXMLDocument* declaration = list->GetChildAt(i);
            if (declaration->GetKind() != SXMLDocument::typeElement)
                continue;
            const SString* id = declaration->GetAttribute(u"id");
            const SString* src = declaration->GetAttribute(u"src");
            // An entry without id or src, or whose file is not in the archive, is skipped; the
            // skin still loads and the result is still 0.
            if (!id || !src)
                continue;
            SFileInterface* entry =
                archive.OpenFile(src->GetText(), SSystem::kOpenRead | SSystem::kOpenShareRead);
            if (!entry)
                continue;
            // Static resources are decoded now, and one that fails is simply absent. Otherwise the
            // bytes and the declaration are copied, because the archive and the description end
            // with this call.
            if (staticResources) {
                if (SObject* object = LoadResource(declaration, entry))
                    (void)AddResource(id->GetText(), object);
            } else {
                auto* copy = new SSystem::SByteBuffer;
                auto* element = new SXMLDocument(*declaration);
                if (copy && element) {
                    (void)copy->LoadFile(entry);
                    (void)declarations.SetAs(id->GetText(), element);
                    (void)contents.SetAs(src->GetText(), copy);
                } else {
                    delete copy;
                    delete element;
                }
            }
            delete entry;
        }
    }
    if (const SXMLDocument* list = skin->GetChildByTag(u"declare_style")) {
        for (u32 i = 0; i < list->GetChildCount(); ++i) {
            const SXMLDocument* style = list->GetChildAt(i);
            if (style->GetKind() != SXMLDocument::typeElement ||
                style->GetTag().CompareWide(u"style") != 0)
                continue;
            if (const SString* id = style->GetAttribute(u"id"))
                (void)styles.SetAs(id->GetText(), new SXMLDocument(*style));
        }
    }
    // Pages are direct children of the skin element, and page and window elements share one table,
    // so GetPage finds both.
    for (u32 i = 0; i < skin->GetChildCount(); ++i) {
        const SXMLDocument* page = skin->GetChildAt(i);
        if (page->GetKind() != SXMLDocument::typeElement ||
            (page->GetTag().CompareWide(u"page") != 0 &&
             page->GetTag().CompareWide(u"window") != 0))
            continue;
        if (const SString* id = page->GetAttribute(u"id"))
            (void)pages.SetAs(id->GetText(), new SXMLDocument(*page));
    }
    return 0;
}

const SXMLDocument* ZGLSkinManager::GetStyle(const char16_t* id) {
    return styles.GetAs(id);
}

const SXMLDocument* ZGLSkinManager::GetPage(const char16_t* id) {
    return pages.GetAs(id);
}

// The text button:RECT(10,20,30,40) gives the image button with the clip {10, 20, 30, 40}; button
// alone gives the whole image and a null clip. The result tells only whether the image was found,
// not whether the rectangle was complete.
int ZGLSkinManager::ParseImageClip(ZGLImageClip* clip, const char16_t* text) {
    const SString source(text ? text : u"");
    SSystem::SStringParser parser;
    parser.AttachString(source);
    SString id;
    (void)parser.ReadWord(id);
    ZGLImageObject* image = GetImage(id.GetText());
    clip->Reset(image);
    ZGLImageBufferInfo info;
    if (image && image->GetImageInfo(&info) == NBX_SUCCESS) {
        // The image's size is the default that a shorter rectangle leaves standing:
        // button:RECT(10,20) sets x and y but keeps this width and height.
        clip->width = info.width;
        clip->height = info.height;
    }
    // ":RECT(x,y,w,h)", stored as far as it reads.
    i32* fields[] = {&clip->x, &clip->y, &clip->width, &clip->height};
    int read = 0;
    if (parser.MatchString(u":") && parser.MatchWord(u"RECT") && parser.MatchString(u"(")) {
        for (; read < 4; ++read) {
            if (read > 0 && !parser.MatchString(u","))
                break;
            (void)parser.SkipBlanks();
            const int kind = parser.CheckNumber(SSystem::SStringParser::ctrlCStyleNumber);
            if (kind == SSystem::SStringParser::numberInvalid)
                break;
            *fields[read] = static_cast<i32>(parser.ReadInteger(kind));
        }
    }
    // Only four numbers with a positive size make a clip; RECT(0,0,0,40) fills the fields but
    // leaves clip null.
    if (read == 4 && clip->width > 0 && clip->height > 0)
        clip->SetClipRectangle();
    return image ? 0 : 1;
}

}  // namespace ZerovaGL
