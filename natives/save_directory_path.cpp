/*
 * Decides whether a script's path may be joined to the save directory, judging its text alone.
 */
#include "natives/save_directory_path.h"

#include <string_view>

namespace ULCZerova2 {

bool IsSaveDirectoryPath(const char16_t* path) {
    const std::u16string_view text(path ? path : u"");
    if (text.empty() || text.front() == u'\\' || text.front() == u'/' ||
        text.find(u':') != std::u16string_view::npos)
        return false;
    std::size_t start = 0;
    // An empty part passes; only an exact ".." fails, so "a/../b" is refused and "a/..b" is
    // accepted.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos)
            end = text.size();
        if (text.substr(start, end - start) == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace ULCZerova2
