#include "base/command_line.h"

namespace station {

std::string_view ArgumentReader::take_name() {
    const std::string_view argument = arguments_[position_++];
    inline_value_.reset();
    const std::size_t equals = argument.find('=');
    if (!argument.starts_with("--") || equals == std::string_view::npos) return argument;
    inline_value_ = argument.substr(equals + 1);
    return argument.substr(0, equals);
}

std::string ArgumentReader::take_value(const OptionName& option) {
    const std::string name(option.name);
    if (!option.takes_value) {
        if (inline_value_) throw UsageError(name + " takes no value");
        return {};
    }
    if (inline_value_) return std::string(*inline_value_);
    if (position_ == arguments_.size()) throw UsageError(name + " needs a value");
    return arguments_[position_++];
}

std::string ArgumentReader::take_word() {
    const std::string& argument = arguments_[position_ - 1];
    if (argument.starts_with("-")) throw UsageError("unknown option " + argument);
    return argument;
}

}  // namespace station
