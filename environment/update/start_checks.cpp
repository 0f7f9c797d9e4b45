/*
 * Puts the updater question and the updater launch behind replaceable functions, with the system
 * message box and program execution as the fallback, and splits the updater's command line into
 * program and parameters. The setters and the two callers share one mutex. It guards just the
 * stored functions, and the split touches no shared state.
 */
#include "environment/update/start_checks.h"

#include <mutex>
#include <utility>

#include "runtime/system/platform_utilities.h"

namespace SSystem {

namespace {

std::mutex seamLock;
StartQuestion questionSeam;
UpdaterLaunch launchSeam;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

void SetStartQuestion(StartQuestion question) {
    std::lock_guard<std::mutex> hold(seamLock);
    questionSeam = std::move(question);
}

void SetUpdaterLaunch(UpdaterLaunch launch) {
    std::lock_guard<std::mutex> hold(seamLock);
    launchSeam = std::move(launch);
}

bool AskStartQuestion(const SString& text, const SString& caption) {
    StartQuestion question;
    {
        // Copied under the lock and called after it is released, so a replacement can itself call
        // a setter without deadlocking on this mutex, and an open question does not hold up other
        // threads.
        std::lock_guard<std::mutex> hold(seamLock);
        question = questionSeam;
    }
    if (question)
        return question(text, caption);
    return ShowMessage(text.GetText(), caption.GetText(), kMessageOkCancel, nullptr) == kAnswerOk;
}

NBXError LaunchUpdater(const SString& program, const SString* parameters) {
    UpdaterLaunch launch;
    {
        std::lock_guard<std::mutex> hold(seamLock);
        launch = launchSeam;
    }
    // The fallback changes the argument order: with parameters they come first and the program
    // second, without them the program moves to first place.
    if (launch)
        return launch(program, parameters);
    // The shell's open verb, a normal window, no waiting.
    if (parameters)
        return ExecuteProgram(parameters->GetText(), program.GetText(), nullptr, 0, nullptr);
    return ExecuteProgram(program.GetText(), nullptr, nullptr, 0, nullptr);
}

UpdaterCommand SplitUpdaterCommandLine(const SString& commandLine) {
    UpdaterCommand command;
    const u32 length = commandLine.GetLength();
    const char16_t* text = commandLine.GetText();
    u32 i = 0;
    // For "a b.exe" /s in double marks, the closing mark is at index 8, so the program is the 7
    // characters from index 1 and the scan resumes at 9.
    if (length && (text[0] == u'"' || text[0] == u'\'')) {
        const char16_t mark = text[0];
        u32 end = 1;
        while (end < length && text[end] != mark)
            ++end;
        command.program = commandLine.Middle(1, static_cast<int>(end - 1));
        i = end < length ? end + 1 : length;
    } else {
        while (i < length && !IsBlank(text[i]))
            ++i;
        command.program = commandLine.Middle(0, static_cast<int>(i));
    }
    while (i < length && IsBlank(text[i]))
        ++i;
    // Trailing blanks alone leave hasParameters false.
    if (i < length) {
        command.parameters = commandLine.Middle(static_cast<int>(i), static_cast<int>(length - i));
        command.hasParameters = true;
    }
    return command;
}

}  // namespace SSystem
