// What the environment's start-up checks (application update, requirements)
// ask the system for, each behind a small seam that a host or a test can
// replace: the question in a system message box and the start of the
// updater program. The command-line rule of the updater is here too.
#pragma once

#include <functional>

#include "base/types.h"
#include "runtime/string/string.h"

namespace SSystem {

// OK/Cancel with the question icon, owned by the program's first window;
// true for OK.
using StartQuestion = std::function<bool(const SString& text, const SString& caption)>;
// Starts the updater: with parameters the program runs with them, without
// it is opened alone. 0 started.
using UpdaterLaunch = std::function<NBXError(const SString& program, const SString* parameters)>;

// An empty function restores the system's own.
void SetStartQuestion(StartQuestion question);
void SetUpdaterLaunch(UpdaterLaunch launch);
[[nodiscard]] bool AskStartQuestion(const SString& text, const SString& caption);
[[nodiscard]] NBXError LaunchUpdater(const SString& program, const SString* parameters);

// The updater's command line split: a leading double or single quotation
// mark makes the program the quoted text (without the marks, up to the
// closing mark or the end), else the program is the first word; blanks after
// it are skipped and the rest is the parameter text.
struct UpdaterCommand {
    SString program;
    SString parameters;
    bool hasParameters = false;
};
UpdaterCommand SplitUpdaterCommandLine(const SString& commandLine);

// The start-up checks' question texts and their defaults.
inline constexpr const char16_t* kConfirmUpdateId = u"ID_CONFIRM_UPDATE_APP";
inline constexpr const char16_t* kConfirmUpdateText =
    u"以下の更新ファイルをダウンロードしますか？\n\n%(0)";
inline constexpr const char16_t* kConfirmMemoryId = u"ID_CONFIRM_REQ_MEMORY";
inline constexpr const char16_t* kConfirmMemoryText =
    u"メモリの空き容量が不足しています。\n（推奨空きメモリサイズ：%(0) MB）\n起動しますか？";
inline constexpr const char16_t* kConfirmFeaturesId = u"ID_CONFIRM_REQ_JIT_FEATURES";
inline constexpr const char16_t* kConfirmFeaturesText =
    u"CPU が推奨環境の条件を満たしていません。\n（実行に十分なパフォーマンスが得られない可能性が"
    u"あります）\n起動しますか？";

}  // namespace SSystem
