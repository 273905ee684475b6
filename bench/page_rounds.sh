#!/usr/bin/env bash
# Two builds of the engine on the benchmark page (bench_page_site), over the engine socket, in
# alternating rounds: each round starts each build's engine in turn (the order alternating
# between rounds), runs 1, 8 and 16 clients against it and stops it. On a shared machine
# only figures of the same round compare; the medians and the median of each round's ratio
# are printed at the end.
#   bench/page_rounds.sh BEFORE_BIN AFTER_BIN [ROUNDS] [REQUESTS_PER_CLIENT]
# Both folders hold tsengine, tsreg and tspipeload (builds with -DTESSARO_BENCH=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] || { echo "usage: bench/page_rounds.sh BEFORE_BIN AFTER_BIN [ROUNDS] [REQUESTS_PER_CLIENT]" >&2; exit 2; }
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
rounds=${3:-6}
requests=${4:-1000}
source bench/bench_site.sh
bench_home tspagerounds
bench_page_site

stop_engine() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null || true
  engine_pid=""
}
# road CLIENTS REQUESTS: prints "req/s p50_ms".
road() { socket_figures "$1" "$2" "" | cut -d' ' -f1,2; }
declare -A results
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds, $requests requests per client (1 client: 4 times as many)"
for round in $(seq 1 "$rounds"); do
  order="before after"
  [ $((round % 2)) -eq 0 ] && order="after before"
  for build in $order; do
    if [ "$build" = before ]; then bin=$before; else bin=$after; fi
    bench_engine
    "$bin/tspipeload" --clients 2 --requests 50 --query "" > /dev/null
    one=$(road 1 "$((requests * 4))")
    eight=$(road 8 "$requests")
    sixteen=$(road 16 "$requests")
    stop_engine
    results[$build]+="$round $one $eight $sixteen"$'\n'
    echo "round $round  $build  1 client: $one  8 clients: $eight  16 clients: $sixteen"
  done
done

column() { column_median "$2" "${results[$1]}"; }
printf '\n%-8s %14s %8s %15s %8s %16s %8s\n' build "1 client req/s" "p50 ms" "8 clients req/s" "p50 ms" \
  "16 clients req/s" "p50 ms"
for build in before after; do
  printf '%-8s %14s %8s %15s %8s %16s %8s\n' "$build" "$(column "$build" 2)" "$(column "$build" 3)" \
    "$(column "$build" 4)" "$(column "$build" 5)" "$(column "$build" 6)" "$(column "$build" 7)"
done
ratios() {
  paste <(awk -v c="$1" 'NF {print $c}' <<<"${results[after]}") <(awk -v c="$1" 'NF {print $c}' <<<"${results[before]}") |
    awk '$2 > 0 {print $1 / $2}' | median
}
echo "median of the rounds' after/before ratios: 1 client $(ratios 2), 8 clients $(ratios 4), 16 clients $(ratios 6)"
