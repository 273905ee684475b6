#!/usr/bin/env bash
# System calls the engine makes per request of the benchmark page (bench_page_site), counted
# by strace over every thread of the engine while CLIENTS clients send REQUESTS requests each
# over its request socket, then divided by the number of requests. Like the instruction count
# of page_callgrind.sh, the figure hardly depends on what else the machine is doing, so two
# builds compare in one run each. The first requests (loading the driver, the grammar) are
# sent before the count starts.
#   bench/page_syscalls.sh [CLIENTS] [REQUESTS_PER_CLIENT] [PAGE]
# PAGE: a template to serve instead of the benchmark page. TESSARO_BIN: a build with
# -DTESSARO_BENCH=ON (default build/bin). SYSCALLS_OUT: a file that keeps strace's own table.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v strace > /dev/null || { echo "page_syscalls: strace is not installed" >&2; exit 1; }
clients=${1:-1}
requests=${2:-500}
source bench/bench_site.sh
bench_home tspagesyscalls
bench_page_site
[ -n "${3:-}" ] && cp "$3" "$work/docs/bench.tsm"
bench_engine
[ -S "$TESSARO_HOME/run/PIPE/Tessaro/StubToServer20" ] || { echo "page_syscalls: the engine did not start:" >&2; cat "$work/engine.out" >&2; exit 1; }
"$bin/tspipeload" --clients 2 --requests 100 --query "" > /dev/null
table=${SYSCALLS_OUT:-$work/strace.txt}
strace -f -c -o "$table" -p "$engine_pid" 2> /dev/null &
strace_pid=$!
# strace attaches to every thread before it counts; a request before that would go unseen.
sleep 1
"$bin/tspipeload" --clients "$clients" --requests "$requests" --query "" > /dev/null
kill -INT "$strace_pid"
wait "$strace_pid" || true
total=$((clients * requests))
echo "system calls per request: $clients client(s), $total requests"
# strace -c: "% time seconds usecs/call calls [errors] syscall"; the last line is the total.
awk -v n="$total" '
  /^-/ || /^%/ || NF < 5 { next }
  { calls = $4; name = $NF; if (name == "total") { sum = calls; next }
    printf "%8.2f  %s\n", calls / n, name }
  END { printf "%8.2f  total\n", sum / n }' "$table" | sort -rn
