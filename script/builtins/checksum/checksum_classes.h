// The checksum, digest and random-number classes of class group 0x04:
// CRC32Context, MD5DigestContext and Randomizer. Their instances hold the
// codec library's contexts; the class objects keep a fresh instance as the
// template that construction copies.
#pragma once

#include "codec/checksum/crc32.h"
#include "codec/checksum/md5.h"
#include "codec/cipher/randomizer.h"
#include "script/class/class.h"
#include "script/core/pl_object.h"

namespace Pellion {

class PLCRC32Context : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLCRC32Context(PLClass* cls) : PLObject(cls, kTypeOther) {}

    // A copy keeps the running register.
    PLObject* Instantiate(PLContext* ctx) override;

    ZerovaCL::CRC32Context context;
};

class PLMD5DigestContext : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLMD5DigestContext(PLClass* cls) : PLObject(cls, kTypeOther) {}

    // A copy starts a new digest.
    PLObject* Instantiate(PLContext* ctx) override;

    ZerovaCL::MD5Context context;
};

// The name is the class's own (scripts and class listings see it).
class PLRondomizer : public PLObject {
    PL_DECLARE_CLASS()

public:
    // Seeded from the clock.
    explicit PLRondomizer(PLClass* cls);

    // A copy is seeded anew.
    PLObject* Instantiate(PLContext* ctx) override;

    ZerovaCL::ZCLRandomizer randomizer;
};

class PLCRC32ContextClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLMD5DigestContextClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLRandomizerClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
