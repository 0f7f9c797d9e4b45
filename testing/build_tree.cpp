/*
 * Finds the build folder by climbing from the running program's path, one parent at a time, and
 * joins relative paths to it. The search returns an empty path on failure, which InBuildTree turns
 * into an exception.
 */
#include "testing/build_tree.h"

#include <stdexcept>
#include <system_error>

#include "testing/platform_facts.h"

namespace nbx_test {

std::filesystem::path BuildFolderOf(const std::filesystem::path& program) {
    if (!program.is_absolute())
        return {};
    std::filesystem::path folder = program.parent_path();
    for (;;) {
        // With an error code, a folder that cannot be examined counts as no match instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / "CMakeCache.txt", error))
            return folder;
        std::filesystem::path parent = folder.parent_path();
        // A root folder is its own parent, which ends the climb.
        if (parent.empty() || parent == folder)
            return {};
        folder = std::move(parent);
    }
}

std::filesystem::path InBuildTree(const char* relative) {
    const std::filesystem::path program = RunningProgramPath();
    const std::filesystem::path folder = BuildFolderOf(program);
    if (folder.empty())
        throw std::runtime_error("the program " + program.string() +
                                 " lies in no build folder (no CMakeCache.txt above it), so "
                                 "it cannot find " +
                                 relative);
    // Works on the path's text alone: symbolic links are not followed and the result need not
    // exist.
    return (folder / relative).lexically_normal();
}

}  // namespace nbx_test
