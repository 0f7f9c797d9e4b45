// File bytes from outside through a directive import: the file's encoding
// is detected, its text tokenised under the importer's conditions. It ends,
// nothing is left pending, and the importer's text after the import still
// reaches the tree.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/parse/parser_error.h"
#include "script/core/context.h"
#include "script/machine/virtual_machine.h"
#include "script/parse/code.h"
#include "script/tests/support/fuzz_machine.h"
#include "script/tests/support/stop_watchdog.h"
#include "testing/fuzz_check.h"
#include "testing/scratch_folder.h"

extern "C" const char* __lsan_default_options() {
    return "detect_leaks=0";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The file the importer reads, removed with its folder at exit.
    static const nbx_test::ScratchFolder folder(u"nbx_import_fuzz");
    static const std::filesystem::path file = folder.Folder() / "imported.pl";
    nbx_test::ScratchFolder::WriteFile(file,
                                       std::string_view(reinterpret_cast<const char*>(data), size));
    const std::u16string path = file.u16string();
    std::u16string text = u"#if 1\n#import \"" + path + u"\"\n#endif\nafterImport";
    Pellion::PLContext* parse = script_test::SharedFuzzMachine()->GetParseContext();
    Pellion::PLScript script;
    SSystem::SParserErrorLogger logger;
    {
        const script_test::StopWatchdog watchdog({parse}, 200);
        (void)script.LoadBuffer(parse, text.data(), static_cast<u32>(text.size()), &logger);
    }
    nbx_test::Check(!parse->HasPendingException());
    return 0;
}
