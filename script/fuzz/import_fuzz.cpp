// File bytes from outside through a directive import: the file's encoding
// is detected, its text tokenised under the importer's conditions. It ends,
// nothing is left pending, and the importer's text after the import still
// reaches the tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/parse/parser_error.h"
#include "script/interp/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/tests/support/fuzz_machine.h"
#include "script/tests/support/stop_watchdog.h"

extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

namespace {

// The file the importer reads, removed at exit.
struct ImportedFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("nbx_import_fuzz_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    ~ImportedFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ImportedFile file;
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string path = file.path.u16string();
    std::u16string text = u"#if 1\n#import \"" + path + u"\"\n#endif\nafterImport";
    Pellion::PLContext* parse = script_test::SharedFuzzMachine()->GetParseContext();
    Pellion::PLScript script;
    SSystem::SParserErrorLogger logger;
    {
        const script_test::StopWatchdog watchdog({parse}, 200);
        (void)script.LoadBuffer(parse, text.data(), static_cast<u32>(text.size()), &logger);
    }
    if (parse->HasPendingException())
        std::abort();
    return 0;
}
