// PLUsageMatcher: the value of the script class UsageMatcher, one compiled
// usage of the runtime's SUsageMatcher and the text of the last usage that
// compiled.
#pragma once

#include "runtime/parse/usage_matcher.h"
#include "script/core/pl_object.h"

namespace SSystem {
class SParserErrorInterface;
}

namespace Pellion {

class PLUsageMatcher : public PLObject {
    PL_DECLARE_CLASS()

public:
    explicit PLUsageMatcher(PLClass* cls) : PLObject(cls, kTypeOther) {}

    // Compiles the usage (the previous one is deleted first); on success it
    // becomes the usage text. Errors go to the sink.
    [[nodiscard]] bool Compile(const SSystem::SString& usage,
                               SSystem::SParserErrorInterface* errors);
    // Compiles with a recording sink; on failure raises the first message.
    void CompileOrRaise(PLContext* ctx, const SSystem::SString& usage);
    SSystem::SUsageMatcher& Matcher() { return matcher_; }
    const SSystem::SString& GetUsage() const { return usage_; }

    const char16_t* GetTypeName() override { return u"UsageMatcher"; }
    bool ToString(SSystem::SString& out) override;
    void Dump(SSystem::SFileInterface* stream, int level, const SSystem::SString& indent) override;
    void Reset(PLContext* ctx) override;
    PLObject* Instantiate(PLContext* ctx) override;
    PLObject* Assign(PLContext* ctx, PLObject* value) override;

private:
    SSystem::SUsageMatcher matcher_;
    SSystem::SString usage_;
};

}  // namespace Pellion
