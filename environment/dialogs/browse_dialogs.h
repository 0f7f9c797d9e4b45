// Asking the user for a folder, a file to open or a file to save with the
// system's standard dialogs. Each call is modal for its caller: with an
// owner window the dialog runs on that window's user-interface thread while
// the caller waits; without one it runs on the calling thread.
#pragma once

#include <string>

#include "base/types.h"
#include "runtime/string/string.h"
#include "runtime/thread/sync_window_list.h"

namespace SSystem {

// The captions used when a call gives none.
inline constexpr char16_t kBrowseDirectoryTitle[] = u"ディレクトリ選択";
inline constexpr char16_t kBrowseOpenFileTitle[] = u"ファイルを開く";
inline constexpr char16_t kBrowseSaveFileTitle[] = u"ファイルを保存";

// Each answers 0 when the user chose a path (out = the full path) and 1
// otherwise (cancelled, or the dialog could not be shown or gave no path;
// out unchanged). A null or empty title means the default caption. The
// owner is the given window, else the first registered window, else none.
// The fourth argument of BrowseDirectoryDialog is not read.
[[nodiscard]] NBXError BrowseDirectoryDialog(SString& out, const char16_t* title,
                                             const char16_t* initialPath, u32 unused,
                                             SRegisteredWindow* owner);
// filters: null, or UTF-16 texts in pairs {description, extensions} ended
// by a null description; extensions are separated by ';' and written
// without "*.", as in u"png;jpg".
[[nodiscard]] NBXError BrowseOpenFileDialog(SString& out, const char16_t* title,
                                            const char16_t* initialDirectory,
                                            const char16_t* const* filters,
                                            SRegisteredWindow* owner);
[[nodiscard]] NBXError BrowseSaveFileDialog(SString& out, const char16_t* title,
                                            const char16_t* initialDirectory,
                                            const char16_t* const* filters,
                                            SRegisteredWindow* owner);

// The file dialogs' filter text: for each pair the description, a NUL, the
// extensions each made a pattern "*.ext" and joined by ';', a NUL; then one
// more NUL. A null list gives the one filter "all files" / "*.*". A pair
// whose extensions text is missing ends the list.
std::u16string BuildBrowseFilter(const char16_t* const* filters);

}  // namespace SSystem
