#include "app/error_trap.h"

#include <cstring>

#include "base/cp850.h"
#include "base/errors.h"
#include "ui/layout.h"
#include "ui/message_box.h"
#include "ui/tones.h"
#include "ui/toolkit.h"

namespace station {

namespace {

enum class Then { continue_, restart, end };
enum class Extra { none, close_reader_line, close_files };

struct ErrorEntry {
    int code;
    std::string_view message;
    bool with_number;
    Extra extra;
    Then then;
};

// What the operator is told for each code, and what follows.
constexpr ErrorEntry error_table[] = {
    {error::month_past_end, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::illegal_function_call, " APPEL de FONCTION INTERDIT: "_cp, true, Extra::none,
     Then::continue_},
    {error::overflow, " Dépassement de capacité : "_cp, true, Extra::close_reader_line,
     Then::restart},
    {error::subscript_out_of_range, " Indice en dehors des limites: "_cp, true,
     Extra::close_reader_line, Then::end},
    {error::out_of_string_space, " ESPACE POUR CHAINES SATUREE   ERR:"_cp, true, Extra::none,
     Then::restart},
    {error::device_timeout,
     "METTRE SOUS TENSION LE PROGRAMMATEUR, Vérifier le câble ou les connections"_cp, false,
     Extra::none, Then::restart},
    {error::bad_file_number, " Nom ou numéro de fichier incorrect: "_cp, true, Extra::none,
     Then::restart},
    {error::file_not_found, " FICHIER INTROUVABLE ..."_cp, false, Extra::none, Then::restart},
    {error::file_already_open, " FICHIER DEJA OUVERT "_cp, false, Extra::close_files,
     Then::restart},
    {error::device_io_error, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::bad_file_name, " NOM DE FICHIER INCORRECT  ERR:"_cp, true, Extra::none, Then::restart},
    {error::communication_buffer_overflow, " Dépassement de capacité TAMPON de COMMUNICATION: "_cp,
     true, Extra::close_reader_line, Then::restart},
    {error::path_access_error, " FICHIER déjà OUVERT    ERR:"_cp, true, Extra::none, Then::restart},
    // Shown with the general message.
    {error::disk_full, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::input_past_end, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::line_buffer_overflow, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::too_many_files, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
    {error::path_not_found, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart},
};
constexpr ErrorEntry any_other_error = {0, " ERREUR TYPE: "_cp, true, Extra::none, Then::restart};

const ErrorEntry& entry_for(int code) {
    for (const ErrorEntry& entry : error_table)
        if (entry.code == code) return entry;
    return any_other_error;
}

void show_error_message(Station& station, const ErrorEntry& entry, int code) {
    Ui& ui = station.ui;
    // Files close themselves as the failed step unwinds; the reader line is the one thing left
    // open.
    ui.screen.set_colours(colour::grey, colour::blue);
    ui.screen.reset_scroll_band();
    clear_work_area(ui);
    alarm_tone(station.platform);
    if (entry.extra == Extra::close_reader_line || entry.extra == Extra::close_files)
        station.reader.line.close();
    show_framed_message(ui, layout::notice_row, 0, {error_message(code)}, white_on_red);
    wait_key(ui);
}

}  // namespace

std::string error_log_line(const StationError& failure) {
    std::string line = "error " + std::to_string(failure.code) + " (" +
                       std::string(error_meaning(failure.code)) + ")";
    if (!failure.subject.empty()) line += ": " + failure.subject;
    if (failure.system_error != 0) line += std::string(": ") + std::strerror(failure.system_error);
    if (!failure.hint.empty()) line += "; " + failure.hint;
    return line;
}

std::string error_message(int code) {
    const ErrorEntry& entry = entry_for(code);
    std::string text(entry.message);
    if (entry.with_number) text += ' ' + std::to_string(code) + ' ';
    return text;
}

void error_trap(Station& station, const StationError& failure) {
    const int code = failure.code;
    const ErrorEntry& entry = entry_for(code);
    station.platform.log_error(error_log_line(failure));
    show_error_message(station, entry, code);
    switch (entry.then) {
        case Then::continue_:
            return;
        case Then::end:
            leave_station(station.platform);
        case Then::restart:
            station.ui.screen.set_colours(colour::grey, colour::blue);
            station.ui.screen.clear_screen();
            throw Restart{};
    }
}

void run_step(Station& station, const std::function<void()>& step) {
    try {
        step();
    } catch (const StationError& failure) {
        error_trap(station, failure);
    }
}

}  // namespace station
