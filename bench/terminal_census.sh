#!/usr/bin/env bash
# The census of the station's bytes to the terminal: the walk of screens of bench/screen_walk (the
# real station on the test harness, from start-up to an error box) replayed by
# bench/terminal_census through the station's terminal front end in an 80x25 tmux window, for
# each terminal type below. For every screen change it counts
#   - station: what the front end wrote (tmux pipe-pane);
#   - tmux: what tmux sent its own client for the same change, the client attached on a
#     pseudo-terminal of the same type and locale (bench/pty_client);
#   - model: what a good encoder needs at least (bench/terminal_census_main.cpp says how);
# and the time the station's bytes take at 9600 baud (10 bits a byte).
#
# Usage: bench/terminal_census.sh [--changes] [build-directory]
#   prints one line per terminal type: the totals, the ratios to tmux and to the model, and the
#   changes where the station sent more than tmux; --changes also prints every change.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
changes=no
if [[ ${1:-} == --changes ]]; then
    changes=yes
    shift
fi
build=${1:-$here/build}
cmake --build "$build" --target screen_walk terminal_census pty_client >/dev/null
work=$(mktemp -d)
socket_base=terminal-census-$$
session=census
client=
# shellcheck source=bench/bench_lib.sh
source "$here/bench/bench_lib.sh"
end_all() {
    end_tmux_server
    if [[ -n $client ]]; then
        kill "$client" 2>/dev/null || true
        wait "$client" 2>/dev/null || true
    fi
    remove_scratch "$work"
}
trap end_all EXIT

"$build/bench/screen_walk" "$here/data/INF_CART.ASC" "$work/walk" >/dev/null

# The size of both counted files once neither has grown for 0.2 s.
settled_pair() {
    local before after
    before="$(file_size "$work/station") $(file_size "$work/client")"
    while sleep 0.2; after="$(file_size "$work/station") $(file_size "$work/client")"; [[ $after != "$before" ]]; do
        before=$after
    done
    echo "$after"
}
log_lines() { wc -l <"$work/log"; }
more_log_lines_than() { (($(log_lines) > $1)); }

# census TERM LOCALE: one line per change to $work/table-TERM-LOCALE: index, station, tmux, model,
# step.
census() {
    local type=$1 locale=$2 table=$work/table-$1-$2
    fresh_tmux_server
    rm -f "$work/control" "$work/log" "$work/station" "$work/client"
    mkfifo "$work/control"
    : >"$work/log"
    : >"$work/station"
    : >"$work/client"
    LC_ALL=$locale tmux_ new-session -d -s "$session" -x 80 -y 25 \
        "exec env TERM=$type LC_ALL=$locale $build/bench/terminal_census $work/walk $work/control $work/log"
    tmux_ set-option -g status off
    tmux_ pipe-pane -O -t "$session" "cat >> $work/station"
    env TERM="$type" LC_ALL="$locale" "$build/bench/pty_client" "$work/client" \
        tmux -L "$socket" attach -t "$session" &
    client=$!
    wait_for test -s "$work/client"
    exec {control}>"$work/control"
    : >"$table"
    local previous current index lines
    previous=$(settled_pair)
    index=0
    while :; do
        lines=$(log_lines)
        echo >&"$control"
        sleep 0.05
        if ! more_log_lines_than "$lines"; then
            # The replay has ended, or is about to draw: wait for it.
            if ! tmux_ has-session -t "$session" 2>/dev/null; then break; fi
            local deadline=$((SECONDS + 10))
            until more_log_lines_than "$lines" || ! tmux_ list-panes -t "$session" -F '#{pane_dead}' 2>/dev/null | grep -q 0; do
                ((SECONDS < deadline)) || break
                sleep 0.01
            done
            more_log_lines_than "$lines" || break
        fi
        current=$(settled_pair)
        index=$((index + 1))
        read -r _ model step < <(sed -n "${index}p" "$work/log")
        read -r s0 c0 <<<"$previous"
        read -r s1 c1 <<<"$current"
        printf '%d %d %d %d %s\n' "$index" $((s1 - s0)) $((c1 - c0)) "$model" "$step" >>"$table"
        previous=$current
    done
    exec {control}>&-
    end_tmux_server
    kill "$client" 2>/dev/null || true
    wait "$client" 2>/dev/null || true
    client=
}

configurations=("xterm-256color C.UTF-8" "xterm-256color C" "linux C.UTF-8" "screen C.UTF-8" "vt220 C")
# CENSUS_ONLY="TYPE LOCALE" takes one of them alone.
[[ -z ${CENSUS_ONLY:-} ]] || configurations=("$CENSUS_ONLY")
printf '%-28s %9s %9s %9s %8s %8s %9s %s\n' "terminal, locale" station tmux model "/tmux" "/model" \
    "at 9600" "changes not below tmux"
for configuration in "${configurations[@]}"; do
    read -r type locale <<<"$configuration"
    census "$type" "$locale"
    table=$work/table-$type-$locale
    if [[ $changes == yes ]]; then
        echo "$type, $locale: change, station, tmux, model, step"
        cat "$table"
    fi
    awk -v name="$type, $locale" '
        { s += $2; t += $3; m += $4; if ($2 > $3 || ($2 == $3 && $3 > 0)) above = above " " $1 }
        END { printf "%-28s %9d %9d %9d %8.3f %8.3f %8.1fs %s\n", name, s, t, m, s / t, s / m,
                     s * 10 / 9600, (above == "" ? "none" : above) }' "$table"
done
