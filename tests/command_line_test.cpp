// How the three programs read their command lines: each argument as an option of the program's
// table with its value, or a word; the complaints that bad_usage_text shows.
#include "base/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station {
namespace {

constexpr OptionName options[] = {{"--deck", true}, {"--manual"}, {"-h"}};

// What the reader made of `arguments`, one "option=value" or "word" a line, or the complaint.
std::string read_all(std::vector<std::string> arguments) {
    std::string read;
    try {
        ArgumentReader reader(std::move(arguments));
        while (const auto argument = reader.next(options))
            read += argument->option ? std::string(argument->option->name) + "=" + argument->value
                                     : "word " + argument->value;
        return read + ";";
    } catch (const UsageError& bad) {
        return read + "error: " + bad.what();
    }
}

TEST(CommandLine, ReadsOptionsValuesAndWords) {
    struct Case {
        std::vector<std::string> arguments;
        std::string read;
    };
    const std::vector<Case> cases = {
        {{}, ";"},
        {{"--deck", "cards.txt", "--manual"}, "--deck=cards.txt--manual=;"},
        // The value after '=' may hold '=' and be empty; the next argument is a value whatever it
        // looks like.
        {{"--deck=a=b", "--deck="}, "--deck=a=b--deck=;"},
        {{"--deck", "--manual"}, "--deck=--manual;"},
        {{"-h"}, "-h=;"},
        {{"--deck"}, "error: --deck needs a value"},
        {{"--manual=yes"}, "error: --manual takes no value"},
        // An unknown option is named as it was written; only a long option is split at '='.
        {{"--manual", "--bogus=3"}, "--manual=error: unknown option --bogus=3"},
        {{"-h=1"}, "error: unknown option -h=1"},
        {{"--"}, "error: unknown option --"},
        {{"-x", "1"}, "error: unknown option -x"},
        {{"-", ""}, "error: unknown option -"},
        {{"1", "--manual"}, "word 1--manual=;"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += "[" + argument + "] ";
        EXPECT_EQ(read_all(c.arguments), c.read) << shown;
    }
}

}  // namespace
}  // namespace station
