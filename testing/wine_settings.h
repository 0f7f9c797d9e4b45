// Settings of a wine prefix that tests showing windows need: no window
// manager runs on the virtual X server, and the prefix may lack the faces
// the dialogs ask for. Wine reads both only when a process starts.
#pragma once

#include <string>
#include <vector>

namespace nbx_test {

// True when the program runs under wine.
bool RunningUnderWine();
// Under wine without a window manager (a virtual X server), wine waits two
// seconds for every hidden window to be withdrawn by a manager that does
// not exist. Marks the named program's windows as not managed, which also
// makes wine draw their frames and captions itself. Does nothing outside
// wine. True when the setting was changed (it takes effect for programs
// started afterwards).
bool UnmanageWindowsUnderWine(const std::u16string& programName);
// Under wine, when no font family of the face's name is installed, serves
// the face with the replacement family (for example a Japanese face with
// the Japanese font the setup installs). True when the setting was changed
// (it takes effect for programs started afterwards).
bool ReplaceMissingFontUnderWine(const std::u16string& face, const std::u16string& replacement);

struct FontReplacement {
    std::u16string face;
    std::u16string replacement;
};
// For a test program that shows windows, called before its tests run:
// under wine, marks this program's windows as not managed and replaces the
// missing faces. When that changed the prefix, the program runs itself
// again (same command line), waits and exits with that run's exit code, so
// that the tests see the settings. Does nothing outside wine.
void PrepareWineForWindowTests(const std::vector<FontReplacement>& fonts);

}  // namespace nbx_test
