// The programs' command lines, read one way for all three: an option by its name as typed
// ("--deck", "-h"), its value in the next argument or after '=' ("--deck FILE", "--deck=FILE");
// anything else is a word, which each program takes or refuses, and an argument starting with
// '-' that names no option is a mistake, never a word. No abbreviations
// and no reordering: each argument means what it says where it stands.
#pragma once

#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace station {

// A command line the program cannot use; the message says why, for bad_usage_text.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An option of a program's table, for a table with nothing more.
struct OptionName {
    std::string_view name;
    bool takes_value = false;
};

// An option and what it does to a program's settings; `value` is empty for one that takes none.
template <typename Settings>
struct Option {
    std::string_view name;
    bool takes_value;
    void (*take)(Settings& settings, const std::string& value);
};

// One argument as read: an option of the table (its value empty when it takes none), or a word
// (`option` null, the word in `value`).
template <typename Entry>
struct ReadArgument {
    const Entry* option;
    std::string value;
};

class ArgumentReader {
  public:
    explicit ArgumentReader(std::vector<std::string> arguments)
        : arguments_(std::move(arguments)) {}

    // The next argument, by `table`, whose entries have a `name` and `takes_value`; nothing at
    // the end. Throws UsageError for an unknown option, an option without the value it takes,
    // or one given a value it does not take.
    template <typename Table, typename Entry = std::ranges::range_value_t<Table>>
    std::optional<ReadArgument<Entry>> next(const Table& table) {
        if (position_ == arguments_.size()) return std::nullopt;
        const std::string_view name = take_name();
        for (const Entry& entry : table)
            if (entry.name == name) return ReadArgument<Entry>{&entry, take_value(entry)};
        return ReadArgument<Entry>{nullptr, take_word()};
    }

  private:
    // The option name of the next argument: the part before '=' of "--name=value".
    std::string_view take_name();
    std::string take_value(const OptionName& option);
    template <typename Entry>
    std::string take_value(const Entry& entry) {
        return take_value(OptionName{entry.name, entry.takes_value});
    }
    // The argument that named no option of the table, as a word; throws when it is an option.
    std::string take_word();

    std::vector<std::string> arguments_;
    std::size_t position_ = 0;  // the argument after the one being read
    std::optional<std::string_view> inline_value_;
};

}  // namespace station
