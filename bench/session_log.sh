#!/usr/bin/env bash
# Measures what a session log costs a waiting terminal: tarvterm and terminal, each connected
# to kxsim on a pseudo-terminal with --log FILE --log-timestamps and a lock directory of their
# own, are given one command (so the log has something to write), then left idle for SECONDS
# (default 10). Prints the share of one core each used while idle, and the log's size; each
# must stay under 1%, as without a log.
#   bench/session_log.sh [SECONDS]        (build first: ./run-tests.sh or cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bin=${TARV_BIN:-build/bin}
work=$(mktemp -d)
sock=tarv-bench-log-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [[ -n "${kx_pid:-}" ]] && kill "$kx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/locks"

"$bin/kxsim" --series 2 > "$work/kxsim.out" &
kx_pid=$!
for _ in $(seq 100); do [[ -s "$work/kxsim.out" ]] && break; sleep 0.05; done
dev=$(head -n1 "$work/kxsim.out")
printf '0,2,1,1,4\r\n' > "$work/TARVTERM.CFG"
printf '1,"KX30"\r\n' > "$work/TARV.CFG"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
status=0

measure() {
  local name=$1 pid=$2 log=$3 t0 s0 t1 s1
  t0=$(cpu_ticks "$pid"); s0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(cpu_ticks "$pid"); s1=$(date +%s.%N)
  awk -v name="$name" -v t="$((t1 - t0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" -v size="$(stat -c %s "$log")" 'BEGIN {
    wall = s1 - s0; p = 100 * t / hz / wall
    printf "%s with --log --log-timestamps, idle over %.1f s: %.2f%% of one core; log %d bytes\n", name, wall, p, size
    if (p >= 1.0) { printf "FAIL: %s uses 1%% or more of a core while idle with a log\n", name; exit 1 }
    if (size == 0) { printf "FAIL: %s wrote nothing to its log\n", name; exit 1 }
  }' || status=1
}

wait_screen() {
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t "$1" | grep -q "$2" && return 0; sleep 0.05
  done
  echo "FAIL: $1 never showed '$2'"; exit 1
}

run() {  # run SESSION PROGRAM: started in tmux with the log and the lock directory
  tmux -L "$sock" -f /dev/null new-session -d -s "$1" -x 80 -y 25 \
    "cd $work && TARV_LOCK_DIR=$work/locks $PWD/$bin/$2 --com1 $dev --log $2.log --log-timestamps; sleep 600"
}

run b tarvterm
wait_screen b "Return to continue."
tmux -L "$sock" send-keys -t b Enter
wait_screen b "Active drive"
tmux -L "$sock" send-keys -t b -l lp
tmux -L "$sock" send-keys -t b Enter
wait_screen b "Proportional Gain"
measure tarvterm "$(pgrep -n -f "^$PWD/$bin/tarvterm")" "$work/tarvterm.log"
tmux -L "$sock" send-keys -t b Escape

run c terminal
wait_screen c "PRESS 'S' FOR SET-UP"
tmux -L "$sock" send-keys -t c Enter
sleep 0.3
tmux -L "$sock" send-keys -t c -l LP
tmux -L "$sock" send-keys -t c Enter
wait_screen c "Proportional Gain"
measure terminal "$(pgrep -n -f "^$PWD/$bin/terminal")" "$work/terminal.log"
tmux -L "$sock" send-keys -t c Escape

[[ $status == 0 ]] && echo "OK: a session log costs a waiting terminal nothing measurable"
exit $status
