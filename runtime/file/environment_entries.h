// Elements of the running environment's owning lists, as far as the runtime
// layer's arrays destroy them. The environment class names them
// SEnvironment::NamedObjectEntry and SEnvironment::ArchiveEntry.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "runtime/string/string.h"

namespace SSystem {

// A named object the environment owns (a mounted file opener): deleting the
// entry deletes the object, then frees the name.
struct SEnvironmentNamedObjectEntry {
    SEnvironmentNamedObjectEntry() = default;
    SEnvironmentNamedObjectEntry(const SEnvironmentNamedObjectEntry&) = delete;
    SEnvironmentNamedObjectEntry& operator=(const SEnvironmentNamedObjectEntry&) = delete;
    ~SEnvironmentNamedObjectEntry() {
        delete object;
        object = nullptr;
    }

    SString name;
    bool disabled = false;
    NBXObject* object = nullptr;
};

// One local-storage entry of the environment (all fields zero when created).
struct SEnvironmentArchiveEntry {
    bool download = false;
    bool updatable = false;
    bool needsCheck = false;
    bool upToDate = false;
    bool mount = false;
    bool remember = false;
    SString id;
    SString downloadUrl;
    SString source;
    SString target;
    SString key;
    SString displayName;
    u32 crc = 0;
    u64 size = 0;
};

}  // namespace SSystem
