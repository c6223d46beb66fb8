#!/usr/bin/env bash
# Measures how much CPU tarvterm (and kxsim) use while tarvterm waits on its main screen,
# connected to kxsim on a pseudo-terminal, over a window of SECONDS (default 10).
# Prints the share of one core each process used; tarvterm must stay under 1%.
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

tmux -L "$sock" -f /dev/null new-session -d -s b -x 80 -y 25 \
  "cd $work && TARV_COM1=$dev $PWD/$bin/tarvterm; sleep 60"
for _ in $(seq 200); do
  tmux -L "$sock" capture-pane -p -t b | grep -q "Return to continue." && break; sleep 0.05
done
tmux -L "$sock" send-keys -t b Enter
for _ in $(seq 200); do
  tmux -L "$sock" capture-pane -p -t b | grep -q "Active drive" && break; sleep 0.05
done
tv_pid=$(pgrep -n -f "^$PWD/$bin/tarvterm")

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
t0=$(cpu_ticks "$tv_pid"); k0=$(cpu_ticks "$kx_pid"); s0=$(date +%s.%N)
sleep "$seconds"
t1=$(cpu_ticks "$tv_pid"); k1=$(cpu_ticks "$kx_pid"); s1=$(date +%s.%N)
awk -v t="$((t1 - t0))" -v k="$((k1 - k0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" 'BEGIN {
  wall = s1 - s0
  tv = 100 * t / hz / wall; kx = 100 * k / hz / wall
  printf "idle over %.1f s: tarvterm %.2f%% of one core, kxsim %.2f%%\n", wall, tv, kx
  if (tv >= 1.0) { print "FAIL: tarvterm uses 1% or more of a core while idle"; exit 1 }
  print "OK: under 1%"
}'
