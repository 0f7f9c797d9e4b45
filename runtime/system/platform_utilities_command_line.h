// Parameter texts in the Windows command-line convention (the rules of
// CommandLineToArgvW for every argument after the program name). The Linux
// build splits a program's parameter text with them into an argv, so the
// same text reaches a program as the same arguments on both systems.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace SSystem {

// One argument, quoted where needed so that SplitCommandLineArguments
// gives it back unchanged.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);
// Arguments quoted and joined with single blanks.
std::u16string JoinCommandLineArguments(const std::vector<std::u16string>& arguments);
// Splits a parameter text into its arguments.
std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view text);

// The running program's arguments after its name, as typed: Windows reads
// the wide command line (argv holds them in the ANSI code page, which
// loses what it cannot show); elsewhere argv is UTF-8 (a malformed byte
// becomes U+FFFD).
std::vector<std::u16string> ProgramArguments(int argc, char** argv);

}  // namespace SSystem
