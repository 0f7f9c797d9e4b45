// The command line: options, the help text and the dispatch to the commands.
#include <system_error>

#include "tools/archiver/archiver.h"

namespace archiver {

namespace {

// The class and encode names shown here have to stay in step with the words Parse and
// ParseEncodeType accept.
constexpr const char* kHelp =
    "usage: nbx_archiver <command> [options] <operands>\n"
    "\n"
    "commands:\n"
    "  create [options] <folder> <archive>   archive a folder and everything in it\n"
    "  list [options] <archive>              list every entry\n"
    "  test [options] <archive>              read every entry and test its check value\n"
    "  extract [options] <archive> <folder>  extract into a new or empty folder\n"
    "\n"
    "options:\n"
    "  --class older|newer   the archive class (default older; both read the same\n"
    "                        format, the older one with ANSI names)\n"
    "  --encode TYPE         create: how each file is held (default stored):\n"
    "                        stored, tavik-n, cipher, tavik-n+cipher, and for the\n"
    "                        older class only shuffle and tavik-n+shuffle\n"
    "  --password TEXT       the password of enciphered entries\n"
    "  --help                show this text\n"
    "\n"
    "The ciphers only obscure the data; they do not protect it.\n"
    "Exit status: 0 on success, 1 on any failure (messages on stderr).\n";

// Walks the arguments once from left to right and stops at the first error, already reported, or
// at --help. So "--help --bogus" shows the help, while "--bogus --help" fails. Operands are
// gathered without being counted; RunArchiver does that per command.
[[nodiscard]] bool Parse(const std::vector<std::u16string>& arguments, Options& options,
                         Reporter& reporter, bool& help) {
    help = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string a = ToUTF8(arguments[i]);
        // Takes the next argument as the value whatever it looks like and moves i past it, so
        // "--class --help" complains about a class named "--help".
        auto value = [&](std::string& out) {
            if (i + 1 >= arguments.size()) {
                reporter.Error("option " + a + " needs a value");
                return false;
            }
            out = ToUTF8(arguments[++i]);
            return true;
        };
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        if (a == "--class") {
            std::string v;
            if (!value(v))
                return false;
            if (v == "older") {
                options.archiveClass = ArchiveClass::kOlder;
            } else if (v == "newer") {
                options.archiveClass = ArchiveClass::kNewer;
            } else {
                reporter.Error("unknown class: " + v + " (older or newer)");
                return false;
            }
        } else if (a == "--encode") {
            std::string v;
            if (!value(v))
                return false;
            if (!ParseEncodeType(v, options.encodeType)) {
                reporter.Error("unknown encode type: " + v);
                return false;
            }
            options.encodeGiven = true;
        } else if (a == "--password") {
            if (i + 1 >= arguments.size()) {
                reporter.Error("option --password needs a value");
                return false;
            }
            // Kept in UTF-16 as it came instead of going through value(), which would convert it
            // to UTF-8. An empty password still counts as given.
            options.password = arguments[++i];
            options.hasPassword = true;
        } else if (a == "--") {
            // All that follows is an operand, even with a leading dash, and never the command: "--
            // list x" ends with no command given.
            for (++i; i < arguments.size(); ++i)
                options.operands.push_back(PathFromName(arguments[i]));
        } else if (a.size() > 1 && a[0] == '-') {
            reporter.Error("unknown option: " + a);
            return false;
        } else if (options.command.empty()) {
            // The first bare word is the command, even after options. A lone "-" counts as a bare
            // word too, because the option test wants more than one character.
            options.command = a;
        } else {
            options.operands.push_back(PathFromName(arguments[i]));
        }
    }
    return true;
}

// True when `inner` is `outer` or lies inside it.
bool IsInside(const fs::path& inner, const fs::path& outer) {
    // Both paths are made absolute with links resolved, so two spellings of one place compare
    // equal. weakly_canonical accepts a path whose last parts do not exist yet, as is usual for a
    // new archive.
    std::error_code error;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, error), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, error), error);
    auto ai = a.begin();
    // Compares whole path parts, not text: with /data/src as outer, /data/src/x.arc matches up to
    // its end and is inside, while /data/src2/x.arc differs at "src2".
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue;  // a trailing separator
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

std::unique_ptr<ArchiveReader> OpenReader(const Options& options, Reporter& reporter) {
    // A null pointer stands for no password, which differs from an empty one. It points into
    // options, which RunArchiver declares before the reader and so destroys after it.
    const std::u16string* password = options.hasPassword ? &options.password : nullptr;
    if (options.archiveClass == ArchiveClass::kNewer)
        return OpenNewerReader(options.operands[0], password, reporter);
    return OpenOlderReader(options.operands[0], password, reporter);
}

[[nodiscard]] int Create(const Options& options, Reporter& reporter) {
    const fs::path& folder = options.operands[0];
    const fs::path& archive = options.operands[1];
    const bool older = options.archiveClass == ArchiveClass::kOlder;
    const u32 type = options.encodeType;
    // Refused before the folder is scanned, so no archive is begun.
    if (!older && (type == 0x40000000 || type == 0xC0000010)) {
        reporter.Error(std::string("the newer class cannot write ") + EncodeTypeName(type) +
                       " entries");
        return 1;
    }
    // An archive in its own source folder would be picked up by the scan, or change the folder
    // while it is being read.
    if (IsInside(archive, folder)) {
        reporter.Error("the archive may not lie inside the folder it archives");
        return 1;
    }
    SourceNode root;
    if (!ScanFolder(folder, root, reporter))
        return 1;
    u64 entries = 0;
    u64 bytes = 0;
    // The lambda receives itself as a parameter because it cannot name itself. The root is not
    // counted, but folders below it are: a file beside a folder that holds one file makes three
    // entries.
    auto count = [&](auto& self, const SourceNode& node) -> void {
        for (const SourceNode& child : node.children) {
            ++entries;
            bytes += child.size;
            self(self, child);
        }
    };
    count(count, root);
    reporter.SetTotals(entries, bytes);
    const bool ok = older ? CreateOlder(root, archive, options, reporter)
                          : CreateNewer(root, archive, options, reporter);
    reporter.EndProgress();
    return ok ? 0 : 1;
}

}  // namespace

int RunArchiver(const std::vector<std::u16string>& arguments, std::ostream& out, std::ostream& err,
                bool progressOnTerminal) {
    Reporter reporter(out, err, progressOnTerminal);
    Options options;
    bool help = false;
    if (!Parse(arguments, options, reporter, help))
        return 1;
    // Comes before the checks on command and class, so --help works alone and in a build without
    // the newer class.
    if (help) {
        out << kHelp;
        return 0;
    }
    if (options.command.empty()) {
        reporter.Error("no command given (try --help)");
        return 1;
    }
    if (options.archiveClass == ArchiveClass::kNewer && !NewerClassAvailable()) {
        reporter.Error("this build has no newer archive class");
        return 1;
    }
    const std::size_t operands = options.operands.size();
    if (options.command == "create") {
        if (operands != 2) {
            reporter.Error("create takes a folder and an archive");
            return 1;
        }
        return Create(options, reporter);
    }
    // Stands before the command is recognised, so an unknown command with --encode gets this
    // message first.
    if (options.encodeGiven) {
        reporter.Error("--encode applies to create only");
        return 1;
    }
    if (options.command == "list" || options.command == "test") {
        if (operands != 1) {
            reporter.Error(options.command + " takes one archive");
            return 1;
        }
        std::unique_ptr<ArchiveReader> reader = OpenReader(options, reporter);
        if (!reader)
            return 1;
        return options.command == "list" ? ListArchive(*reader, reporter)
                                         : TestArchive(*reader, reporter);
    }
    if (options.command == "extract") {
        if (operands != 2) {
            reporter.Error("extract takes an archive and a folder");
            return 1;
        }
        std::unique_ptr<ArchiveReader> reader = OpenReader(options, reporter);
        if (!reader)
            return 1;
        return ExtractArchive(*reader, options.operands[1], reporter);
    }
    // Options and class have been accepted by now, so the command word itself is what is wrong.
    reporter.Error("unknown command: " + options.command + " (try --help)");
    return 1;
}

}  // namespace archiver
