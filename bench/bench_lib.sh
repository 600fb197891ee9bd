# shellcheck shell=bash disable=SC2154
# Helpers shared by the benchmark scripts, which source this file. They expect `socket_base` (the
# start of the names of their private tmux servers) and `session` (the session whose window they
# watch) to be set.

socket=$socket_base-0
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
# Ends the tmux server in use, if any, and removes its socket, which tmux leaves behind.
end_tmux_server() {
    tmux_ kill-server 2>/dev/null || true
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$socket"
}
# Ends the server in use and names a fresh one for what follows: a new server started on the name
# of one still shutting down can find it gone ("server exited unexpectedly").
fresh_tmux_server() {
    end_tmux_server
    socket=$socket_base-$((${socket##*-} + 1))
}

# Polls until the command succeeds; gives up after 10 s with the window's screen on stderr.
wait_for() {
    local deadline=$((SECONDS + 10))
    until "$@"; do
        if ((SECONDS >= deadline)); then
            echo "timed out waiting for: $*" >&2
            tmux_ capture-pane -p -t "$session" >&2 || true
            exit 1
        fi
        sleep 0.01
    done
}

# Removes a scratch directory that processes of an ended tmux server may still be writing into.
remove_scratch() {
    for _ in 1 2 3 4 5; do
        rm -rf "$1" 2>/dev/null && return
        sleep 0.2
    done
    rm -rf "$1"
}

file_size() { stat -c %s "$1"; }
# The size of a file that tmux pipe-pane is filling, once tmux has relayed everything: unchanged
# for 0.3 s.
settled_size() {
    local before after
    before=$(file_size "$1")
    while sleep 0.3; after=$(file_size "$1"); [[ $after != "$before" ]]; do before=$after; done
    echo "$after"
}

# The bytes added to the pipe-pane file $1 while the rest of the arguments run, as a command.
bytes_sent_by() {
    local file=$1 before
    shift
    before=$(settled_size "$file")
    "$@"
    echo $(($(settled_size "$file") - before))
}

# Clock ticks of CPU (user + system) a process has used; getconf CLK_TCK of them make a second.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# The share of one core process $1 uses over the next $2 seconds, in per cent.
cpu_share_over() {
    local ticks start
    ticks=$(cpu_ticks "$1")
    start=$EPOCHREALTIME
    sleep "$2"
    awk -v t="$(($(cpu_ticks "$1") - ticks))" -v hz="$(getconf CLK_TCK)" -v s="$start" \
        -v e="$EPOCHREALTIME" 'BEGIN { printf "%.2f", 100 * t / hz / (e - s) }'
}

# Median and maximum of a column of milliseconds: "median max".
median_and_max() { sort -n | awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", v[int((NR + 1) / 2)], v[NR] }'; }
