// MediaOptionalInfo, the record of a medium's optional information, and
// the four media stream classes over the engine's stream interfaces. The
// stream classes make no engine object of their own: they answer for
// wrappers that other code hands to scripts. They enter machines with the
// media group (0x8) through InstallMediaClasses; the video classes name
// "Image" and "Image.BufferInfo".
#pragma once

#include "media/media_streams.h"
#include "script/class/class.h"

namespace Pellion {

class PLMediaOptionalInfoClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLAudioInputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLAudioOutputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLVideoInputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

class PLVideoOutputStreamClass : public PLClass {
    PL_DECLARE_CLASS()

public:
    using PLClass::PLClass;
    void DeclareMembers(PLContext* ctx) override;
};

}  // namespace Pellion
