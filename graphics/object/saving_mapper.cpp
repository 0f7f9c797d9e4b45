// The saving mapper's name table and its references in streams.
#include "graphics/object/saving_mapper.h"

#include <new>

#include "graphics/object/zgl_object.h"
#include "runtime/file/stream.h"
#include "runtime/object/object_cast.h"
#include "runtime/thread/thread_object_table.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLObjectSavingMapper, SSystem::SObject);

namespace ZerovaGL {

namespace {

constexpr const char16_t* kThreadObjectName = u"ZGLObjectSavingMapper";

// A null name goes out as an empty string, so the stream has a name field in this place whatever
// the lookup gave, and the reader stays in step. Any WriteString failure is folded into 1.
[[nodiscard]] int WriteName(SSystem::SFileInterface* stream, const SSystem::SString* name) {
    if (!stream)
        return 1;
    return stream->WriteString(name ? *name : SSystem::SString()) == 0 ? 0 : 1;
}

}  // namespace

ZGLObjectSavingMapper::~ZGLObjectSavingMapper() = default;

bool ZGLObjectSavingMapper::AddObject(const char16_t* name, SSystem::SObject* object) {
    auto* entry = new (std::nothrow) NamedObject{SSystem::SString(name), object};
    if (!entry)
        return false;
    // Only a non-empty name that left the string null counts as a failure. An entry given a null
    // or empty name is accepted as it is.
    if (name && *name && entry->name.IsNull()) {
        delete entry;  // the name could not be stored
        return false;
    }
    return entries.Add(entry) >= 0;
}

// Objects are matched by address. The result points into the entry itself, so it may be used only
// while the mapper still holds that entry.
const SSystem::SString* ZGLObjectSavingMapper::FindName(const SSystem::SObject* object) const {
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const NamedObject* entry = entries[i];
        if (entry && entry->object == object)
            return &entry->name;
    }
    return nullptr;
}

SSystem::SObject* ZGLObjectSavingMapper::FindObject(const char16_t* name) const {
    for (u32 i = 0; i < entries.GetLength(); ++i) {
        const NamedObject* entry = entries[i];
        if (entry && entry->name.CompareWide(name) == 0)
            return entry->object;
    }
    return nullptr;
}

int ZGLObjectSavingMapper::WriteReference(SSystem::SFileInterface* stream,
                                          SSystem::SObject* object) {
    const SSystem::SString* name = object ? FindName(object) : nullptr;
    // The name is written before a missing one is reported, so an object unknown to the mapper
    // still leaves a complete field behind it.
    if (WriteName(stream, name) != 0)
        return 1;
    return object && !name ? 1 : 0;
}

ZGLObject* ZGLObjectSavingMapper::ReadReference(SSystem::SFileInterface* stream) {
    SSystem::SString name;
    if (!stream || stream->ReadString(name) != 0)
        return nullptr;
    // Entries may hold any SObject, so a name that leads to something other than a ZGLObject reads
    // back as null, just like an unknown name or a failed read.
    return SSystem::DynamicCast<ZGLObject>(FindObject(name.GetText()));
}

int ZGLObjectSavingMapper::WriteThreadReference(SSystem::SFileInterface* stream,
                                                SSystem::SObject* object) {
    ZGLObjectSavingMapper* mapper = GetThreadMapper();
    return WriteName(stream, mapper && object ? mapper->FindName(object) : nullptr);
}

ZGLObject* ZGLObjectSavingMapper::ReadThreadReference(SSystem::SFileInterface* stream) {
    SSystem::SString name;
    if (!stream || stream->ReadString(name) != 0)
        return nullptr;
    // The mapper is looked up only after the name has been read, so the stream moves past the
    // field even on a thread that has no mapper.
    ZGLObjectSavingMapper* mapper = GetThreadMapper();
    return mapper ? SSystem::DynamicCast<ZGLObject>(mapper->FindObject(name.GetText())) : nullptr;
}

ZGLObjectSavingMapper* ZGLObjectSavingMapper::GetThreadMapper() {
    return SSystem::DynamicCast<ZGLObjectSavingMapper>(SSystem::GetThreadObjectSavingMapper());
}

// Members are initialized in declaration order, so the old entry is fetched before the new mapper
// overwrites it.
ZGLObjectSavingMapperScope::ZGLObjectSavingMapperScope(ZGLObjectSavingMapper* mapper)
    : previous(SSystem::GetThreadObject(kThreadObjectName)),
      registered(SSystem::SetThreadObject(kThreadObjectName, mapper)) {}

ZGLObjectSavingMapperScope::~ZGLObjectSavingMapperScope() {
    // When registration failed, there is nothing to put back. If the old entry cannot be restored,
    // the slot is cleared rather than left pointing at a mapper whose scope has ended. Nested
    // scopes must end in reverse order for the right entry to return.
    if (registered && !SSystem::SetThreadObject(kThreadObjectName, previous))
        NBX_IGNORE_STATUS(SSystem::SetThreadObject(kThreadObjectName, nullptr),
                          "a destructor cannot report; the entry is cleared as far as it can be");
}

}  // namespace ZerovaGL
