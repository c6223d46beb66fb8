#!/usr/bin/env bash
# Measures how much CPU tarvterm and terminal (and kxsim) use while they wait, each connected
# to kxsim on a pseudo-terminal, over a window of SECONDS (default 10) each: tarvterm on its
# main screen, terminal in its terminal loop. Prints the share of one core each process used;
# each terminal program must stay under 1%.
#   bench/idle_cpu.sh [SECONDS]        (build first: ./run-tests.sh or cmake --build build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bin=${TARV_BIN:-build/bin}
work=$(mktemp -d)
sock=tarv-bench-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [[ -n "${kx_pid:-}" ]] && kill "$kx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/kxsim" --series 2 > "$work/kxsim.out" &
kx_pid=$!
for _ in $(seq 100); do [[ -s "$work/kxsim.out" ]] && break; sleep 0.05; done
dev=$(head -n1 "$work/kxsim.out")
printf '0,2,1,1,4\r\n' > "$work/TARVTERM.CFG"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
status=0

# measure NAME PID: the share of one core PID (and kxsim) used over the window.
measure() {
  local name=$1 pid=$2 t0 k0 s0 t1 k1 s1
  t0=$(cpu_ticks "$pid"); k0=$(cpu_ticks "$kx_pid"); s0=$(date +%s.%N)
  sleep "$seconds"
  t1=$(cpu_ticks "$pid"); k1=$(cpu_ticks "$kx_pid"); s1=$(date +%s.%N)
  awk -v name="$name" -v t="$((t1 - t0))" -v k="$((k1 - k0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" 'BEGIN {
    wall = s1 - s0
    p = 100 * t / hz / wall; kx = 100 * k / hz / wall
    printf "%s idle over %.1f s: %.2f%% of one core (kxsim %.2f%%)\n", name, wall, p, kx
    if (p >= 1.0) { printf "FAIL: %s uses 1%% or more of a core while idle\n", name; exit 1 }
  }' || status=1
}

wait_screen() {
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t "$1" | grep -q "$2" && return 0; sleep 0.05
  done
  echo "FAIL: $1 never showed '$2'"; exit 1
}

tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "cd $work && TARV_COM1=$dev $PWD/$bin/tarvterm; sleep 600"
wait_screen b "Return to continue."
tmux -L "$sock" send-keys -t b Enter
wait_screen b "Active drive"
measure tarvterm "$(pgrep -n -f "^$PWD/$bin/tarvterm")"
tmux -L "$sock" send-keys -t b Escape

printf '1,"KX30"\r\n' > "$work/TARV.CFG"
tmux -L "$sock" new-session -d -s c -x 80 -y 25 \
  "cd $work && TARV_COM1=$dev $PWD/$bin/terminal; sleep 600"
wait_screen c "PRESS 'S' FOR SET-UP"
tmux -L "$sock" send-keys -t c Enter
sleep 0.5
measure terminal "$(pgrep -n -f "^$PWD/$bin/terminal")"
tmux -L "$sock" send-keys -t c Escape

[[ $status == 0 ]] && echo "OK: every program under 1% of a core while idle"
exit $status
