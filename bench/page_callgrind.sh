#!/usr/bin/env bash
# Instructions the engine executes per request of the benchmark page (bench_page_site), counted
# by callgrind: repeatable whatever else the machine is doing, so two builds compare in one
# figure each. Only the request threads' connection jobs are counted; the first requests
# (loading the driver, the grammar) are spread over REQUESTS.
#   bench/page_callgrind.sh [REQUESTS] [PAGE]
# PAGE: a template to serve instead of the benchmark page. TESSARO_BIN: a build with
# -DTESSARO_BENCH=ON (default build/bin). CALLGRIND_OUT: where the profile is kept for
# callgrind_annotate (default: removed with the rest). Run by root, it runs as nobody
# (callgrind cannot write its profile once the engine has given up root).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then
  export TESSARO_BIN=$(cd "${TESSARO_BIN:-build/bin}" && pwd)
  out=${CALLGRIND_OUT:-}
  [ -n "$out" ] && { touch "$out"; chown nobody "$out"; }
  exec runuser -u nobody -- env TESSARO_BIN="$TESSARO_BIN" CALLGRIND_OUT="$out" "$PWD/bench/page_callgrind.sh" "$@"
fi
command -v valgrind > /dev/null || { echo "page_callgrind: valgrind is not installed" >&2; exit 1; }
requests=${1:-500}
source bench/bench_site.sh
bench_home tspagecallgrind
bench_page_site
[ -n "${2:-}" ] && cp "$2" "$work/docs/bench.tsm"
out=${CALLGRIND_OUT:-$work/callgrind.out}
"$bin/tsreg" set 'HKEY_LOCAL_MACHINE\SOFTWARE\Brendlow\Tessaro\CurrentVersion\Templates' / "$work/docs"
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect='*ConnectionJob*' \
  "$bin/tsengine" -desktop > "$work/engine.out" 2>&1 &
engine_pid=$!
for _ in $(seq 1 300); do [ -S "$TESSARO_HOME/run/PIPE/Tessaro/StubToServer20" ] && break; sleep 0.1; done
"$bin/tspipeload" --clients 1 --requests "$requests" --query "" > /dev/null
kill "$engine_pid"; wait "$engine_pid" || true
engine_pid=""
total=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "instructions per request: $((total / requests)) ($requests requests)"
