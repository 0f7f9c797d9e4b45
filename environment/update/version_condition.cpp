/*
 * Scans condition text for directive lines and keeps the process-wide factory that makes condition
 * evaluators.
 */
#include "environment/update/version_condition.h"

#include <atomic>

namespace ZerovaGL {

namespace {

std::atomic<VersionConditionEvaluatorFactory> installedFactory{nullptr};

bool IsBlank(char16_t c) {
    // Counting the byte order mark as blank keeps it from hiding a '#' right behind it.
    return c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF;
}

}  // namespace

bool HasDirectiveLine(const SSystem::SString& text) {
    // Stays true across blanks, so an indented '#' counts but the one in "a #" does not.
    bool lineStart = true;
    for (u32 i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text.GetAt(static_cast<int>(i));
        if (c == u'\n') {
            lineStart = true;
        } else if (lineStart && c == u'#') {
            return true;
        } else if (!IsBlank(c)) {
            lineStart = false;
        }
    }
    return false;
}

void SetVersionConditionEvaluator(VersionConditionEvaluatorFactory factory) {
    // Pairs with the acquire load below, so a thread that sees the factory also sees what was
    // written before its installation.
    installedFactory.store(factory, std::memory_order_release);
}

std::unique_ptr<VersionConditionEvaluator> MakeVersionConditionEvaluator(i64 version) {
    const VersionConditionEvaluatorFactory factory =
        installedFactory.load(std::memory_order_acquire);
    return factory ? factory(version) : nullptr;
}

}  // namespace ZerovaGL
