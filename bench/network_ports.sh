#!/usr/bin/env bash
# Network COM ports through a real ser2net serving kxsim's pseudo-terminal: the share of one
# core tarvterm uses while it waits on its main screen over tcp:// and rfc2217://, and while
# the server is down and it looks for it again once a second; then the wall time of a scripted
# upload straight on the pseudo-terminal, over tcp:// and over rfc2217://.
#   bench/network_ports.sh [SECONDS]    (build first; needs ser2net, Debian package ser2net)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
bin=${TARV_BIN:-build/bin}
root=$PWD
ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
[[ -x "$ser2net" ]] || { echo "ser2net is not installed (apt-get install ser2net)"; exit 1; }
work=$(mktemp -d)
sock=tarv-bench-net-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  [[ -n "${s2n_pid:-}" ]] && kill "$s2n_pid" 2>/dev/null || true
  [[ -n "${kx_pid:-}" ]] && kill "$kx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin/kxsim" --series 2 > "$work/kxsim.out" &
kx_pid=$!
for _ in $(seq 100); do [[ -s "$work/kxsim.out" ]] && break; sleep 0.05; done
dev=$(head -n1 "$work/kxsim.out")
raw_port=$((20000 + RANDOM % 20000)); tel_port=$((raw_port + 1))
cat > "$work/ser2net.yaml" <<YAML
connection: &raw
  accepter: tcp,127.0.0.1,$raw_port
  connector: serialdev,$dev,9600e72,local
connection: &tel
  accepter: telnet(rfc2217),tcp,127.0.0.1,$tel_port
  connector: serialdev,$dev,1200n81,local
YAML
start_server() { "$ser2net" -n -d -c "$work/ser2net.yaml" > /dev/null 2>&1 & s2n_pid=$!; sleep 0.5; }
start_server
printf '0,2,1,1,4\r\n' > "$work/TARVTERM.CFG"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
share() {  # NAME PID: the share of one core PID used over the window
  local t0 t1 s0 s1
  t0=$(cpu_ticks "$2"); s0=$(date +%s.%N); sleep "$seconds"; t1=$(cpu_ticks "$2"); s1=$(date +%s.%N)
  awk -v n="$1" -v t="$((t1 - t0))" -v hz="$hz" -v s0="$s0" -v s1="$s1" \
    'BEGIN { printf "%-40s %.2f%% of one core over %.1f s\n", n, 100 * t / hz / (s1 - s0), s1 - s0 }'
}
wait_screen() {
  for _ in $(seq 200); do
    tmux -L "$sock" capture-pane -p -t "$1" | grep -q "$2" && return 0; sleep 0.05
  done
  echo "FAIL: $1 never showed '$2'"; exit 1
}

n=0
for url in "tcp://127.0.0.1:$raw_port" "rfc2217://127.0.0.1:$tel_port"; do
  n=$((n + 1))
  tmux -L "$sock" -f /dev/null new-session -d -s "s$n" -x 80 -y 25 \
    "cd $work && TARV_COM1=$url $PWD/$bin/tarvterm 2>/dev/null; sleep 600"
  wait_screen "s$n" "Return to continue."
  tmux -L "$sock" send-keys -t "s$n" Enter
  wait_screen "s$n" "Active drive"
  pid=$(pgrep -n -f "^$PWD/$bin/tarvterm$")
  share "tarvterm idle, ${url%%://*}://" "$pid"
  if [[ $n == 1 ]]; then
    kill "$s2n_pid"; wait "$s2n_pid" 2>/dev/null || true; s2n_pid=
    wait_screen "s$n" "is gone"
    share "tarvterm idle, tcp:// server down" "$pid"
    start_server
    wait_screen "s$n" "is back"
  fi
  tmux -L "$sock" send-keys -t "s$n" Escape
  sleep 0.5
done

for url in "$dev" "tcp://127.0.0.1:$raw_port" "rfc2217://127.0.0.1:$tel_port"; do
  s0=$(date +%s.%N)
  (cd "$work" && TARV_COM1=$url "$root/$bin/tarvterm" --upload B --overwrite --mode rs232 --series kx30 \
     --port 1 > /dev/null 2> "$work/upload.err") || { echo "FAIL: upload over $url:"; tail -3 "$work/upload.err"; exit 1; }
  s1=$(date +%s.%N)
  awk -v u="$url" -v s0="$s0" -v s1="$s1" 'BEGIN { printf "%-40s %.1f s\n", "scripted upload, " u, s1 - s0 }'
done
