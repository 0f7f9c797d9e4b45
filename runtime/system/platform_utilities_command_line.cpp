// Quoting and splitting by the CommandLineToArgvW rules.
#include "runtime/system/platform_utilities_command_line.h"

namespace SSystem {

namespace {

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

std::u16string QuoteCommandLineArgument(std::u16string_view argument) {
    bool plain = !argument.empty();
    for (char16_t c : argument) {
        if (IsBlank(c) || c == u'"' || c == u'\n' || c == u'\v')
            plain = false;
    }
    if (plain)
        return std::u16string(argument);

    std::u16string quoted(1, u'"');
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Every backslash before a quote is doubled, and the quote escaped.
            quoted.append(backslashes * 2 + 1, u'\\');
        } else {
            quoted.append(backslashes, u'\\');
        }
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes before the closing quote are doubled too.
    quoted.append(backslashes * 2, u'\\');
    quoted.push_back(u'"');
    return quoted;
}

std::u16string JoinCommandLineArguments(const std::vector<std::u16string>& arguments) {
    std::u16string text;
    for (const std::u16string& argument : arguments) {
        if (!text.empty())
            text.push_back(u' ');
        text += QuoteCommandLineArgument(argument);
    }
    return text;
}

std::vector<std::u16string> SplitCommandLineArguments(std::u16string_view text) {
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && IsBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        // One argument: `quotes` counts the open quote and the quotes that
        // follow a quote, as the system's parser does (a run of three
        // quotes inside quoted text gives one literal quote).
        std::u16string argument;
        std::size_t backslashes = 0;
        unsigned quotes = 0;
        while (i < n && !(IsBlank(text[i]) && quotes == 0)) {
            const char16_t c = text[i];
            if (c == u'\\') {
                argument.push_back(c);
                ++backslashes;
                ++i;
                continue;
            }
            if (c == u'"') {
                if (backslashes % 2 == 0) {
                    argument.resize(argument.size() - backslashes / 2);
                    ++quotes;
                } else {
                    argument.resize(argument.size() - backslashes / 2 - 1);
                    argument.push_back(u'"');
                }
                backslashes = 0;
                ++i;
                while (i < n && text[i] == u'"') {
                    if (++quotes == 3) {
                        argument.push_back(u'"');
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2)
                    quotes = 0;
                continue;
            }
            argument.push_back(c);
            backslashes = 0;
            ++i;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

}  // namespace SSystem
