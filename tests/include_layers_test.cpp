// The station's libraries depend on each other one way: every #include of their sources goes to its
// own folder or to a folder below it, so that nothing below reaches up and no cycle can form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace station {
namespace {

// From the top down: app -> card -> files -> reader -> ui -> console. The card operations record
// each validated programming form in the site file and the log as it happens (a form may be
// validated several times before a card is written), so card sits above files; files knows
// nothing of cards.
const std::vector<std::string> layers = {"app", "card", "files", "reader", "ui", "console"};
// The programs beside the station use the libraries below the station's top, not each other; the
// manager's report reads the station's files and needs nothing of the cards or the reader.
const std::vector<std::string> companions = {"sim", "tools", "report"};

// The highest layer a companion may use.
std::string top_layer_of(const std::string& companion) {
    return companion == "report" ? "files" : "card";
}
// Tests, fuzz targets and benchmarks may include anything.
const std::vector<std::string> unchecked = {"tests", "fuzz", "bench"};

bool is_in(const std::vector<std::string>& folders, const std::string& folder) {
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

std::size_t rank(const std::string& layer) {
    return std::find(layers.begin(), layers.end(), layer) - layers.begin();
}

// Whether a source of folder `from` may include a header of folder `to`.
bool may_include(const std::string& from, const std::string& to) {
    if (from == to || is_in(unchecked, from)) return true;
    if (!is_in(layers, to)) return false;
    if (is_in(companions, from)) return rank(to) >= rank(top_layer_of(from));
    return is_in(layers, from) && rank(to) > rank(from);
}

// The folder of an included header, as the sources name it ("card/card_image.h"); the header the
// build generates from console/ goes with console. Nothing for a system header.
std::optional<std::string> folder_of(const std::string& header, bool quoted) {
    const std::size_t slash = header.find('/');
    const std::string first = slash == std::string::npos ? "" : header.substr(0, slash);
    if (is_in(layers, first) || is_in(companions, first) || is_in(unchecked, first)) return first;
    if (header == "system_settings.h") return "console";
    // A quoted header outside every folder would escape the check.
    if (quoted) return "(no folder)";
    return std::nullopt;
}

TEST(IncludeLayers, WhoMayIncludeWhom) {
    struct Case {
        std::string from, to;
        bool allowed;
    };
    const Case cases[] = {
        {"app", "card", true},        {"app", "console", true}, {"card", "files", true},
        {"card", "reader", true},     {"files", "ui", true},    {"reader", "ui", true},
        {"ui", "console", true},      {"sim", "card", true},    {"tools", "files", true},
        {"tests", "app", true},       {"console", "ui", false}, {"ui", "reader", false},
        {"reader", "files", false},   {"files", "card", false}, {"card", "app", false},
        {"console", "app", false},    {"sim", "app", false},    {"sim", "tools", false},
        {"tools", "sim", false},      {"card", "sim", false},   {"app", "tests", false},
        {"ui", "(no folder)", false}, {"tools", "tools", true},   {"report", "files", true},
        {"report", "console", true},  {"report", "card", false}, {"report", "reader", true},
        {"tools", "report", false},   {"report", "tools", false}, {"files", "report", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(may_include(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(IncludeLayers, EveryIncludeOfTheSourcesGoesDown) {
    const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    const std::filesystem::path root = CARDSTATION_SOURCE_DIR;
    std::vector<std::string> folders = layers;
    folders.insert(folders.end(), companions.begin(), companions.end());
    std::size_t includes_seen = 0;
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (!name.ends_with(".cpp") && !name.ends_with(".h") && !name.ends_with(".h.in"))
                continue;
            std::ifstream source(entry.path());
            std::string line;
            for (int number = 1; std::getline(source, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, include_line)) continue;
                ++includes_seen;
                const auto to = folder_of(match[2], match[1] == "\"");
                if (to && !may_include(folder, *to))
                    ADD_FAILURE() << std::filesystem::relative(entry.path(), root).string() << ":"
                                  << number << ": " << line << "  (" << folder << " may not use "
                                  << *to << ")";
            }
        }
    }
    // The sources were found where this test looks for them.
    EXPECT_GT(includes_seen, 100u);
}

}  // namespace
}  // namespace station
