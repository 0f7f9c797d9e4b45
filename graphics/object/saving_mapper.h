// ZGLObjectSavingMapper: the name table through which objects shared by
// many (fonts, images, media players) are written as names and found again
// when read. Writers and readers take the mapper registered on their thread
// under "ZGLObjectSavingMapper" (SSystem::GetThreadObjectSavingMapper);
// without one every shared object is written as an empty name and read back
// as null. A host fills a mapper with AddObject and puts it on the thread
// with ZGLObjectSavingMapperScope for the time of a save or load.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"
#include "runtime/object/object.h"
#include "runtime/string/string.h"

namespace SSystem {
class SFileInterface;
}

namespace ZerovaGL {

class ZGLObject;

class ZGLObjectSavingMapper : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    struct NamedObject {
        SSystem::SString name;
        SSystem::SObject* object;  // not owned, not referenced
    };

    ZGLObjectSavingMapper() = default;
    ~ZGLObjectSavingMapper() override;

    // Appends an entry; false when it cannot be stored. Names and objects
    // may repeat: lookups find the first entry.
    [[nodiscard]] bool AddObject(const char16_t* name, SSystem::SObject* object);
    u32 GetCount() const { return entries.GetLength(); }

    // The name of the first entry holding this object, or null.
    const SSystem::SString* FindName(const SSystem::SObject* object) const;
    // The object of the first entry with exactly this name, or null.
    SSystem::SObject* FindObject(const char16_t* name) const;

    // Writes the object's name as a u32 count and its UTF-16 units (an
    // empty name for null). 0; 1 when the object is not null and has no name
    // here (the empty name is still written) or the write is short.
    [[nodiscard]] int WriteReference(SSystem::SFileInterface* stream, SSystem::SObject* object);
    // Reads a name written by WriteReference: the ZGLObject it names, or
    // null.
    ZGLObject* ReadReference(SSystem::SFileInterface* stream);

    // The same through the calling thread's mapper, as the stored forms of
    // the graphics classes use it: the object's name, or the empty name when
    // there is no mapper or the object has no name there (a shared object is
    // then simply not stored); 1 only on a short write. Reading gives null
    // without a mapper.
    [[nodiscard]] static int WriteThreadReference(SSystem::SFileInterface* stream,
                                                  SSystem::SObject* object);
    static ZGLObject* ReadThreadReference(SSystem::SFileInterface* stream);
    // The calling thread's mapper, or null.
    static ZGLObjectSavingMapper* GetThreadMapper();

private:
    SSystem::SObjectArray<NamedObject> entries;
};

// Registers a mapper on the calling thread for the life of the scope, and
// puts back the one registered before (if any) at its end.
class ZGLObjectSavingMapperScope {
public:
    explicit ZGLObjectSavingMapperScope(ZGLObjectSavingMapper* mapper);
    ~ZGLObjectSavingMapperScope();
    ZGLObjectSavingMapperScope(const ZGLObjectSavingMapperScope&) = delete;
    ZGLObjectSavingMapperScope& operator=(const ZGLObjectSavingMapperScope&) = delete;

    // False when the thread's table could not take the mapper.
    bool IsRegistered() const { return registered; }

private:
    NBXObject* previous;
    bool registered;
};

}  // namespace ZerovaGL
