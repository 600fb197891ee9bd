// The station's libraries depend on each other one way: every #include of their sources goes to its
// own folder or to a folder below it, so that nothing below reaches up and no cycle can form.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace station {
namespace {

// Each library of layers.txt and the libraries it uses directly, in the file's order.
struct Layer {
    std::string name;
    std::vector<std::string> uses;
};

std::vector<Layer> read_layers() {
    std::ifstream file(std::filesystem::path(CARDSTATION_SOURCE_DIR) / "layers.txt");
    std::vector<Layer> layers;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.starts_with('#')) continue;
        std::istringstream words(line);
        Layer layer;
        words >> layer.name;
        for (std::string used; words >> used;) layer.uses.push_back(used);
        layers.push_back(layer);
    }
    return layers;
}

const std::vector<Layer> layers = read_layers();
// Tests, fuzz targets and benchmarks may include anything.
const std::vector<std::string> unchecked = {"tests", "fuzz", "bench"};

bool is_in(const std::vector<std::string>& folders, const std::string& folder) {
    return std::find(folders.begin(), folders.end(), folder) != folders.end();
}

const Layer* layer_named(const std::string& name) {
    const auto found = std::find_if(layers.begin(), layers.end(),
                                    [&](const Layer& layer) { return layer.name == name; });
    return found == layers.end() ? nullptr : &*found;
}

// Whether the library `from` reaches `to` down its uses.
bool reaches(const std::string& from, const std::string& to) {
    const Layer* layer = layer_named(from);
    if (layer == nullptr) return false;
    for (const std::string& used : layer->uses)
        if (used == to || reaches(used, to)) return true;
    return false;
}

// Whether a source of folder `from` may include a header of folder `to`.
bool may_include(const std::string& from, const std::string& to) {
    return from == to || is_in(unchecked, from) || reaches(from, to);
}

// The folder of an included header, as the sources name it ("card/card_image.h", or a header the
// build generates, "card/system_settings.h"). Nothing for a system header.
std::optional<std::string> folder_of(const std::string& header, bool quoted) {
    const std::size_t slash = header.find('/');
    const std::string first = slash == std::string::npos ? "" : header.substr(0, slash);
    if (layer_named(first) != nullptr || is_in(unchecked, first)) return first;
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
        {"app", "card", true},        {"app", "console", true},   {"card", "files", true},
        {"card", "reader", true},     {"files", "ui", true},      {"reader", "ui", true},
        {"ui", "console", true},      {"sim", "card", true},      {"tools", "files", true},
        {"tests", "app", true},       {"console", "ui", false},   {"ui", "reader", false},
        {"reader", "files", false},   {"files", "card", false},   {"card", "app", false},
        {"console", "app", false},    {"sim", "app", false},      {"sim", "tools", false},
        {"tools", "sim", false},      {"card", "sim", false},     {"app", "tests", false},
        {"ui", "(no folder)", false}, {"tools", "tools", true},   {"files", "reader", false},
        {"console", "base", true},    {"base", "console", false}, {"report", "files", true},
        {"report", "card", false},    {"tools", "report", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(may_include(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

// Each library uses only libraries listed above it, so no cycle can form, and each is a folder.
TEST(IncludeLayers, TheListGoesUpFromTheGround) {
    ASSERT_FALSE(layers.empty());
    std::vector<std::string> below;
    for (const Layer& layer : layers) {
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(CARDSTATION_SOURCE_DIR) /
                                                  layer.name))
            << layer.name;
        for (const std::string& used : layer.uses)
            EXPECT_TRUE(is_in(below, used)) << layer.name << " uses " << used << " above it";
        below.push_back(layer.name);
    }
}

// The README's drawing of the list: a line a floor from the top down, a library's floor one above
// the highest it uses, each library followed by the libraries it uses.
std::string drawing() {
    std::vector<int> floors;
    for (const Layer& layer : layers) {
        int floor = 1;
        for (const std::string& used : layer.uses)
            floor = std::max(floor, floors[layer_named(used) - layers.data()] + 1);
        floors.push_back(floor);
    }
    std::string text;
    for (int floor = *std::max_element(floors.begin(), floors.end()); floor >= 1; --floor) {
        std::string row;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            if (floors[i] != floor) continue;
            if (!row.empty()) row += "    ";
            row += layers[i].name;
            for (std::size_t u = 0; u < layers[i].uses.size(); ++u)
                row += (u == 0 ? " → " : ", ") + layers[i].uses[u];
        }
        text += row + "\n";
    }
    return text;
}

TEST(IncludeLayers, TheReadmeDrawsTheList) {
    std::ifstream file(std::filesystem::path(CARDSTATION_SOURCE_DIR) / "README.md");
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    EXPECT_NE(readme.find("```text\n" + drawing() + "```\n"), std::string::npos)
        << "README.md's drawing of layers.txt should be:\n"
        << drawing();
}

TEST(IncludeLayers, EveryIncludeOfTheSourcesGoesDown) {
    const std::regex include_line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    const std::filesystem::path root = CARDSTATION_SOURCE_DIR;
    std::size_t includes_seen = 0;
    for (const Layer& layer : layers) {
        const std::string& folder = layer.name;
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
