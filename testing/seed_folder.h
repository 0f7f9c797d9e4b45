// The fuzz targets' seed writers: each is a small program that writes the
// seed files of one target (built from the test-side writers) into the
// folder named on its command line, normally <folder>/fuzz/seeds/<target>/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/types.h"

namespace nbx_test {

class SeedFolder {
public:
    // From main's arguments: the one argument is the folder (made when
    // missing). Without it, Usage() is true and nothing is written.
    SeedFolder(int argc, char** argv);

    bool Usage() const { return folder_.empty(); }
    // Writes one seed file and reports it on stdout.
    void Write(const char* name, std::string_view bytes);
    void Write(const char* name, const std::vector<u8>& bytes);
    // The program's exit status: 0 when every file was written, 1 when one
    // was not, 2 for a wrong command line.
    int Status() const;

private:
    // The folder as given (std::filesystem stays out of this header: it
    // was most of each seed writer's compile).
    std::string folder_;
    const char* program_;
    bool failed_ = false;
};

}  // namespace nbx_test
