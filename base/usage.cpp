#include "base/usage.h"

namespace station {

std::string version_text(std::string_view program) {
    return std::string(program) + " " CARDSTATION_VERSION "\n";
}

std::string_view usage_of(std::string_view help) {
    std::size_t end = help.find('\n');
    while (end != std::string_view::npos && end + 1 < help.size() && help[end + 1] == ' ')
        end = help.find('\n', end + 1);
    return help.substr(0, end == std::string_view::npos ? help.size() : end + 1);
}

std::string bad_usage_text(std::string_view program, std::string_view complaint,
                           std::string_view help) {
    std::string text(program);
    text.append(": ").append(complaint).append("\n").append(usage_of(help));
    text.append("Try '").append(program).append(" --help'.\n");
    return text;
}

}  // namespace station
