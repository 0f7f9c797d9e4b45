// The command driver on arbitrary text, for the tool's fuzz targets: only
// lines of the commands under test are kept (the others may make pictures
// of any size), run after a fixed preamble; every line is taken or refused
// with a message, and every printed count after `countTag` lies in
// 0..mostCount.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>

#include "testing/fuzz_check.h"
#include "tools/raster/raster_tool.h"

namespace raster_tool {

inline void FuzzCommands(const std::uint8_t* data, std::size_t size, std::string script,
                         std::initializer_list<const char*> commands, const char* countTag,
                         long mostCount) {
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(lines, line);)
        for (const char* command : commands)
            if (line.rfind(command, 0) == 0) {
                script += line + "\n";
                break;
            }
    std::istringstream in(script);
    std::ostringstream out;
    const int status = RunCommands(in, out, std::filesystem::path("."));
    const std::string text = out.str();
    nbx_test::Check(status == 0 || status == 1);
    nbx_test::Check(status == 0 || text.find("error: ") != std::string::npos);
    const std::string tag = countTag;
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        const long count = std::strtol(text.c_str() + at + tag.size(), nullptr, 10);
        nbx_test::Check(count >= 0 && count <= mostCount);
    }
}

}  // namespace raster_tool
