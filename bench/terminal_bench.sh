#!/usr/bin/env bash
# Measures the terminal front end: runs bench/terminal_demo in an 80x25 tmux window, once with a
# 16-colour terminal type and once with an 8-colour one, and prints
#   - the CPU used while the demo waits at a key prompt for 10 s (goal: at most 0.5 % of a core);
#   - key-to-screen latency: from the demo's wake-up with the key to the screen sent, as the demo
#     logs it (goal: under 5 ms), and from tmux send-keys to the screen sent, which adds the
#     start of a tmux client and tmux's relaying;
#   - the bytes sent to the terminal (counted by tmux pipe-pane) while idle, when the whole screen
#     is rewritten unchanged (goal: 0 for both), for one key shown and for one whole row changed;
#   - whether the alternate screen is used, and for q, SIGTERM and SIGSEGV: the exit status,
#     whether the terminal's modes (stty) are as before, and whether the last screen stays on
#     view with the shell's prompt below it.
# The goals are for reading; nothing here fails on them.
#
# Usage: bench/terminal_bench.sh [build-directory]    (default: build)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
cmake --build "$build" --target terminal_demo >/dev/null
demo=$build/bench/terminal_demo
work=$(mktemp -d)
socket_base=terminal-bench-$$
session=bench
export LC_ALL=C.UTF-8
# shellcheck source=bench/bench_lib.sh
source "$here/bench/bench_lib.sh"
trap 'end_tmux_server; remove_scratch "$work"' EXIT

log_lines() { wc -l <"$work/log"; }
more_log_lines_than() { (($(log_lines) > $1)); }
idle_for_10_s() { cpu_share_over "$pid" 10 >"$work/cpu"; }
stats() { median_and_max | awk '{ printf "%.2f / %.2f ms", $1, $2 }'; }

# Starts the demo from a shell in a new tmux window with terminal type $1.
start_demo() {
    fresh_tmux_server
    rm -f "$work"/{log,out,status,stty.before,stty.after}
    : >"$work/out"
    tmux_ new-session -d -s bench -x 80 -y 25 \
        "env -i HOME=$work PATH=/usr/bin:/bin LC_ALL=C.UTF-8 TERM=$1 PS1='$ ' bash --norc --noprofile"
    tmux_ pipe-pane -t bench "cat >> $work/out"
    tmux_ send-keys -t bench "stty -g > $work/stty.before; $demo --log $work/log; echo \$? > $work/status; stty -g > $work/stty.after" Enter
    wait_for test -s "$work/log"
    pid=$(awk '/^pid/ { print $2 }' "$work/log")
}

# Presses one key and waits until the demo has shown it.
press() {
    local lines
    lines=$(log_lines)
    tmux_ send-keys -t bench "$1"
    wait_for more_log_lines_than "$lines"
}

# How the demo ended: status, modes as before or not, last screen still shown with the prompt below.
ending() {
    wait_for test -s "$work/status"
    wait_for test -s "$work/stty.after"
    local modes=changed screen=lost
    cmp -s "$work/stty.before" "$work/stty.after" && modes=same
    local shown
    shown=$(tmux_ capture-pane -p -t bench)
    if grep -q "q : quitter" <<<"$shown" && grep -q "TERM=" <<<"$shown" &&
        [[ $(grep -v '^$' <<<"$shown" | tail -n 1) == '$'* ]]; then
        screen=kept
    fi
    echo "$(cat "$work/status"), $modes, $screen"
}

declare -A result
terms=(tmux-256color xterm)
for term in "${terms[@]}"; do
    start_demo "$term"
    result[$term,alternate]=$([[ $(tmux_ display -p -t bench '#{alternate_on}') == 1 ]] && echo yes || echo no)

    # Idle at the key prompt: the demo wakes every second and redraws an unchanged screen.
    result[$term,idle]=$(bytes_sent_by "$work/out" idle_for_10_s)
    result[$term,cpu]="$(cat "$work/cpu") %"

    result[$term,rewrite]=$(bytes_sent_by "$work/out" press R)
    result[$term,key]=$(bytes_sent_by "$work/out" press x)
    result[$term,row]=$(bytes_sent_by "$work/out" press L)

    : >"$work/latency"
    for key in a b c d e f g h i j k l m n o p r s t u; do
        lines=$(log_lines)
        sent=$EPOCHREALTIME
        tmux_ send-keys -t bench "$key"
        wait_for more_log_lines_than "$lines"
        tail -n 1 "$work/log" | awk -v sent="$sent" \
            '{ printf "%.3f %.3f\n", ($6 - $4) * 1000, ($6 - sent) * 1000 }' >>"$work/latency"
    done
    result[$term,in_process]=$(cut -d' ' -f1 "$work/latency" | stats)
    result[$term,through_tmux]=$(cut -d' ' -f2 "$work/latency" | stats)

    tmux_ send-keys -t bench q
    result[$term,quit]=$(ending)

    start_demo "$term"
    kill -TERM "$pid"
    result[$term,sigterm]=$(ending)

    start_demo "$term"
    kill -SEGV "$pid"
    result[$term,sigsegv]=$(ending)
done

row() {
    local label=$1 key=$2 goal=$3
    printf '%-44s' "$label"
    for term in "${terms[@]}"; do printf '%-22s' "${result[$term,$key]}"; done
    printf '%s\n' "$goal"
}
printf '%-44s' "terminal demo in an 80x25 tmux window"
for term in "${terms[@]}"; do printf '%-22s' "TERM=$term"; done
printf 'goal\n'
row "CPU at a key prompt, over 10 s" cpu "<= 0.5 %"
row "key read to screen sent, median / max" in_process "< 5 ms"
row "send-keys to screen sent, median / max" through_tmux "(tmux client included)"
row "bytes while idle (10 unchanged redraws)" idle "0"
row "bytes, whole screen rewritten unchanged" rewrite "0"
row "bytes, one key shown (2 rows, a few cells)" key "a few cells"
row "bytes, one whole row changed (78 cells)" row "about one row"
row "alternate screen used" alternate "no"
row "q: status, stty, last screen" quit "0, same, kept"
row "SIGTERM: status, stty, last screen" sigterm "143, same, kept"
row "SIGSEGV: status, stty, last screen" sigsegv "139, same, kept"
