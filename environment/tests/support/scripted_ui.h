// A progress and question interface for the environment's tests: records
// the questions and captions, answers every question alike, and asks to
// cancel once the status has been set a given number of times.
#pragma once

#include <string>
#include <vector>

#include "environment/dialogs/progressive_user_interface.h"
#include "runtime/system/platform_utilities.h"

namespace environment_test {

class ScriptedUi : public SSystem::SProgressiveUserInterface {
public:
    NBXError Begin() override { return NBX_SUCCESS; }
    void End() override {}
    NBXError SetCaption(const char16_t* text) override {
        captions.push_back(text);
        return NBX_SUCCESS;
    }
    NBXError SetMessage(const char16_t*) override { return NBX_SUCCESS; }
    NBXError SetStatus(u32, u32) override {
        ++statusCount;
        return NBX_SUCCESS;
    }
    bool IsCanceled() override { return cancelAfter >= 0 && statusCount > cancelAfter; }
    int Ask(const char16_t* text, const char16_t*, u32) override {
        asked.push_back(text);
        return answer;
    }

    std::vector<std::u16string> asked;
    std::vector<std::u16string> captions;
    int answer = SSystem::kAnswerOk;
    int cancelAfter = -1;  // never when negative
    int statusCount = 0;
};

}  // namespace environment_test
