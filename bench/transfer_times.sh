#!/usr/bin/env bash
# Measures how long tarvterm's parameter upload and download take against kxsim on a
# pseudo-terminal (the scripted --upload/--download, which run the same exchange as Ctrl-T),
# and sets each time against its pacing floor.
#
# The floor: every send_char begins with a wait until the second tick edge after it started
# (a tick is 65536/1193182 s, about 54.9 ms). In a transfer each send_char starts when the
# previous step's awaited character has arrived: a tick edge plus that step's line time (the
# PC's own character, then what the controller sends up to the character awaited, 11 bits a
# character at 7E2). So each step lasts its line time rounded down to whole ticks, plus two
# ticks: two ticks in all at 9600 baud (KX30), where the line time stays under a tick.
#
# The controller takes a moment to answer: kxsim's reaction time is a quarter of a character
# time, once a step (the answer's characters then follow each other on the line). At 9600
# baud that is 0.3 ms and does not show; at 110 baud (KX20) it is 25 ms, which takes a
# two-character step (3.6 ticks of line time) past the fourth tick edge: 6 ticks, not 5.
#
#   bench/transfer_times.sh [kx30|kx20] [RUNS]    (build first: cmake --build build)
#
# Goal: within 1.1 times the floor on KX30, 1.05 times on KX20.
set -euo pipefail
cd "$(dirname "$0")/.."
series=${1:-kx30}
runs=${2:-1}
bin=$(cd "${TARV_BIN:-build/bin}" && pwd)
work=$(mktemp -d)
cleanup() {
  [[ -n "${kx_pid:-}" ]] && kill "$kx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

case $series in
  kx30) kx_series=2; baud=9600; quiet_s=1 ;;
  kx20) kx_series=1; baud=110; quiet_s=10 ;;
  *) echo "usage: bench/transfer_times.sh [kx30|kx20] [RUNS]" >&2; exit 2 ;;
esac

"$bin/kxsim" --series "$kx_series" > "$work/kxsim.out" &
kx_pid=$!
for _ in $(seq 100); do [[ -s "$work/kxsim.out" ]] && break; sleep 0.05; done
dev=$(head -n1 "$work/kxsim.out")
[[ -n "$dev" ]] || { echo "kxsim gave no device" >&2; exit 1; }

now() { date +%s.%N; }
# timed LABEL COMMAND...: runs the command in the work directory, prints the seconds it took.
timed() {
  local t0 t1
  t0=$(now)
  (cd "$work" && "$@") > "$work/out.txt" 2>&1 || { cat "$work/out.txt" >&2; od -c "$work/log.txt" | tail -5 >&2; exit 1; }
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

# The line time of one character: 11 bits at 7E2.
char_s=$(awk -v b="$baud" 'BEGIN { printf "%.6f", 11 / b }')
tick_s=$(awk 'BEGIN { printf "%.6f", 65536 / 1193182 }')

# floor STEPS: STEPS is a list of "line characters per step" (the PC's character and what the
# controller sends up to the character awaited); each step lasts its line time (with the
# controller's reaction) rounded down to whole ticks, plus the two tick edges of the pacing.
floor() {
  awk -v tick="$tick_s" -v ch="$char_s" '{
    line = $1 * ch + ch / 4
    total += (line < tick ? 2 * tick : (int(line / tick) + 2) * tick)
  } END { printf "%.3f", total }'
}

# Both transfers begin with the menu: '-' (its echo and the prompt after it, CR LF "> "), and
# end with the '+' that turns the controller's help back on, whose answer the program reads up
# to the controller's prompt before it closes the port (exit_s: that answer's line time, the
# '+' and its echo included, with no pacing after it).
menu_steps() { echo 6; }
exit_s() {
  awk -v ch="$char_s" 'BEGIN { RS = "^$" } {
    n = 0; s = $0
    while ((i = index(s, "+")) > 0) { s = substr(s, i + 1); n = length(s) }
    printf "%.3f", (n + 2) * ch + ch / 4
  }' "$1"
}
# The upload's steps: the menu key (and its echo), 64 'U' (its echo, then a reply line of six
# characters and CR; the line feed after it overlaps the next step's pacing), two 'A' (echo;
# the second also the checksum line) and 'Y' (echo, then the prompt the program waits for).
upload_steps() {
  menu_steps
  echo 2
  for _ in $(seq 64); do echo 9; done
  echo 2; echo 9; echo 6
}
# The download's steps for a parameter file: the menu key (echo) and 'd' (echo and the first
# 'X'), then for each value its text's characters (echo each), CR (echo and the count line of
# five spaces, a digit and CR) and 'Y' (then the next 'X', or the closing line feed).
download_steps() {
  menu_steps
  echo 2; echo 3
  od -An -v -td2 -w2 "$1" | while read -r v; do
    len=6; [[ $v == -32768 ]] && len=7
    for _ in $(seq "$len"); do echo 2; done
    echo 9
    echo 2
  done
}

for run in $(seq "$runs"); do
  rm -f "$work/log.txt"
  up=$(timed "$bin/tarvterm" --com1 "$dev" --log "$work/log.txt" --upload BENCH --series "$series" --mode rs232 --port 1 --overwrite)
  up_floor=$(awk -v a="$(upload_steps | floor)" -v b="$(exit_s "$work/log.txt")" 'BEGIN { printf "%.3f", a + b }')
  down_steps=$(download_steps "$work/BENCH.PRS" | floor)
  # The controller's answer to the '+' that ends an upload is still on its way (about 4 s of
  # it at 110 baud): the download starts on a quiet line.
  sleep "$quiet_s"
  rm -f "$work/log.txt"
  down=$(timed "$bin/tarvterm" --com1 "$dev" --log "$work/log.txt" --download BENCH --series "$series" --mode rs232 --port 1)
  down_floor=$(awk -v a="$down_steps" -v b="$(exit_s "$work/log.txt")" 'BEGIN { printf "%.3f", a + b }')
  awk -v s="$series" -v r="$run" -v u="$up" -v uf="$up_floor" -v d="$down" -v df="$down_floor" 'BEGIN {
    printf "%s run %d: upload %.2f s (floor %.2f s, %.3fx)   download %.2f s (floor %.2f s, %.3fx)\n",
           s, r, u, uf, u / uf, d, df, d / df
  }'
done
