#include "tests/harness/card_operation_fixture.h"

#include <sstream>

namespace station::testing {

std::string hex_bytes(std::string_view bytes) {
    std::ostringstream out;
    for (unsigned char c : bytes) out << std::hex << (c < 16 ? "0" : "") << int(c) << ' ';
    return out.str();
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::vector<std::string>> ledger_fields(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return {};
    const std::vector<std::string> lines = crlf_lines(read_file(path));
    std::vector<std::vector<std::string>> records;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 0) {
            EXPECT_EQ(lines[0], ledger_header);
            continue;
        }
        std::vector<std::string> fields(1);
        for (char c : lines[i]) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        EXPECT_EQ(fields.size(), 16u) << lines[i];
        records.push_back(fields);
    }
    return records;
}

std::string programming_sequence(std::initializer_list<int> block) {
    std::string bytes = "P";
    for (int b : block) bytes += static_cast<char>(b);
    return bytes + "O";
}

CardOperationTest::CardOperationTest() {
    write_file(home.path() / "CARTES.DAT", site_file_bytes("042", "030", "1234"));
    platform.enter_installation_directory();
    line.open(2);
    // As start-up leaves them.
    ui.form_values.old_code = ui.form_values.new_code = "????";
    ui.form_values.card_number = "042";
    ui.form_values.unit_duration = "030";
    clear_work_area(ui);
}

void CardOperationTest::start(std::function<void(ReaderLink&, Ledger&)> operation) {
    session.reset();
    session = std::make_unique<Session>(platform, [this, operation] { operation(link, ledger); });
}

std::vector<std::vector<std::string>> CardOperationTest::ledger_records() const {
    return ledger_fields(home.path() / "REGISTRE.CSV");
}

std::string CardOperationTest::site_file() const {
    return read_file(home.path() / "CARTES.DAT");
}

std::vector<std::string> CardOperationTest::log_lines() const {
    return crlf_lines(read_file(home.path() / "MEM.DAT"));
}

bool CardOperationTest::log_exists() const {
    return std::filesystem::exists(home.path() / "MEM.DAT");
}

}  // namespace station::testing
