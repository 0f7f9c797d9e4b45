// ZGLObject: the root of every streamable object of the graphics library
// (sprites and their plug-ins, managers, scene items and animations, input
// devices). An object can be duplicated, written to and read from a stream,
// and reset; objects are created by class name, through the constant class
// table and the registry filled at start-up, and stored in a stream as
// object records:
//
//   u32 n        class name length in UTF-16 units; 0 (or 0xFFFFFFFF when
//                read) is a null object and ends the record
//   n units      the class name, UTF-16LE, no terminator
//   u32 size     bytes of object data that follow; 0x80000000 when the
//                writer could not fill it in
//   size bytes   what the object's WriteObject wrote
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/object/object.h"

namespace SSystem {
class SFileInterface;
}

namespace ZerovaGL {

class ZGLObject;

// Allocates and default-constructs one object of its class; null when
// memory runs out. Most classes made by name are ZGLObjects; a few plain
// runtime objects (the pose animators) are made by name too, so callers
// cast what they get.
using ZGLObjectFactory = SSystem::SObject* (*)();

class ZGLObject : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    // Limits on what a record read from outside may ask for: longer class
    // names, deeper nesting, and more objects in one load than a seekable
    // stream could hold records (one per 10 bytes) make LoadObject return
    // null.
    static constexpr u32 kMaxClassNameLength = 1024;
    static constexpr u32 kMaxRecordDepth = 256;
    // The size word of a record whose size the writer could not patch.
    static constexpr u32 kUnknownRecordSize = 0x80000000u;

    ZGLObject() = default;
    ~ZGLObject() override;

    // The object stays when its last reference goes.
    void OnLastReferenceReleased() override {}

    // A new object of the same class with a copy of this one's state; the
    // base class has nothing to copy and gives null.
    virtual ZGLObject* Duplicate();
    // The object's own data after its base class's; 0 success. The base
    // writes and reads nothing.
    [[nodiscard]] virtual int WriteObject(SSystem::SFileInterface* stream);
    [[nodiscard]] virtual int ReadObject(SSystem::SFileInterface* stream);
    // Drops transient state; 0 success.
    [[nodiscard]] virtual int Reset();

    // ---- creation by class name ----
    // The class table first, then the registry; null when neither has a
    // factory for the name. The object need not be a ZGLObject.
    static SSystem::SObject* CreateObjectByName(const char16_t* className);
    // Enters (or replaces) the factory of a class in the registry; the index
    // of its entry, or -1 when the registry cannot hold it.
    static int RegisterObjectClass(const char* className, ZGLObjectFactory factory);

    // ---- object records ----
    // 0 success; 1 when the record header could not be written; otherwise
    // the object's WriteObject result.
    [[nodiscard]] static int SaveObject(ZGLObject* object, SSystem::SFileInterface* stream);
    // The object of the next record, or null for a null record and on any
    // failure. The stream ends up after the record when its size is known;
    // after an unknown class name it stands at the size word.
    static ZGLObject* LoadObject(SSystem::SFileInterface* stream);
};

// A factory for any default-constructible runtime object.
template <class T>
SSystem::SObject* zglNewObject() {
    return new T;
}

}  // namespace ZerovaGL
