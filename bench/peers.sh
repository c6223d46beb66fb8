#!/usr/bin/env bash
# tarvterm and terminal side by side with the peer serial terminals (picocom by default), in
# the shared harness: a pty pair, tmux 80x25, 9600 baud 7E2; idle, paced and 1 MiB flood
# phases, peak memory; then a run with each program's session log on (--log), checked line by
# line against everything sent. Ratios are to picocom.
#   bench/peers.sh                          # 3 repetitions, picocom beside the kit
#   bench/peers.sh -r 1 --idle 3 --paced 3  # a quick run
#   bench/peers.sh --syscalls               # why a figure is what it is (strace)
#   bench/peers.sh --peers picocom,minicom  # more peers
# Build first (./run-tests.sh). The harness is ../shared/bench/ unless TARV_BENCH names it;
# install its tools once with its install-peers.sh (as root). Other arguments go to it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
harness=${TARV_BENCH:-$root/../shared/bench}
bin=${TARV_BIN:-$root/build/bin}
for p in tarvterm terminal; do
  [[ -x "$bin/$p" ]] || { echo "bench/peers.sh: $bin/$p missing; build first" >&2; exit 2; }
done
peers=(--peers picocom)
for a in "$@"; do [[ "$a" == --peers* ]] && peers=(); done
exec "$harness/peers.sh" --ref picocom --start-keys Enter "${peers[@]}" "$@" \
  "tarvterm=:cd {dir} && printf '0,2,1,1,4\\r\\n' > TARVTERM.CFG && TARV_COM1={dev} exec $bin/tarvterm {?--log {log}}" \
  "terminal=:cd {dir} && printf '1,\"KX30\"\\r\\n' > TARV.CFG && TARV_COM1={dev} exec $bin/terminal {?--log {log}}"
