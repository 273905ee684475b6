#!/usr/bin/env bash
# A page that reads a file (TSFILE ACTION="READ", then writes what it read) on the production
# road against the same page on a desktop engine of the same build, in one run:
#   (p) the first of ROOTS runtime roots placed by scripts/install for one account (an account
#       that serves ROOTS roots), its service started as the README starts it (tsscm start),
#       asked over its request socket by the web server's account (www-data), as ksml asks it
#   (d) a desktop engine (tsengine -desktop) in a runtime root of the benchmark's own
# The placed roots lie in a folder of root's of mode 0711, which the account may pass but not read,
# as it may pass but not read each root's own folder, where its site is (copied there by the
# installation); the desktop engine's root is a developer's, in BENCH_TMP. Every round runs both roads, the order alternating; the medians and the
# median of the rounds' p/d ratios are printed at the end.
#   bench/placed_root_bench.sh [REQUESTS_PER_CLIENT]
# Environment: TESSARO_BIN (default build/bin; tspipeload needs -DTESSARO_BENCH=ON), ROOTS (5),
# CLIENTS (8), RUNS (5), BENCH_TMP (the folder the benchmark's folder is made in, /var/tmp).
# Run as root: it places the roots for an account it makes, and removes them and the account
# again when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "bench/placed_root_bench.sh places runtime roots: run it as root" >&2; exit 2; }
requests=${1:-2000}
roots=${ROOTS:-5}
clients=${CLIENTS:-8}
runs=${RUNS:-5}
service="Brendlow Tessaro 2.0"
source bench/bench_site.sh

base=$(mktemp -d "${BENCH_TMP:-/var/tmp}/tsplacedbench.XXXXXX")
chmod 0711 "$base"
account=tsbench$$
placed_cleanup() {
  local root
  for root in "$base"/root*; do
    [ -x "$root/bin/tsscm" ] || continue
    TESSARO_HOME=$root "$root/bin/tsscm" stop "$service" --wait 20 > /dev/null 2>&1 || true
    TESSARO_HOME=$root "$root/bin/tsengine" -REMOVE > /dev/null 2>&1 || true
  done
  rm -f "/etc/tessaro/runtime-roots/$account"
  userdel "$account" 2> /dev/null || true
  groupdel "$account" 2> /dev/null || true
  rm -rf "$base"
}
trap placed_cleanup EXIT

# site FOLDER FILE: the page bench.tsm, which reads FILE, and FILE, both readable by every account.
site() {
  mkdir -p "$1"
  printf 'a line the page reads from %s\n' "$2" > "$1/data.txt"
  printf '<TSFILE ACTION="READ" FILE="%s" VARIABLE="text"><TSOUTPUT>#text#</TSOUTPUT>\n' "$2" > "$1/bench.tsm"
  chmod 755 "$1"
  chmod 644 "$1/data.txt" "$1/bench.tsm"
}

# Each root's site is one the account may not read where it is (0700): the installation copies
# it into the root's site/, as it does a checkout under /root.
for i in $(seq 1 "$roots"); do
  site "$base/site$i" "$base/root$i/site/data.txt"
  chmod 700 "$base/site$i"
  if ! TESSARO_HOME=$base/root$i ODBCSYSINI="" ODBCINI="" scripts/install --bin "$bin" --site "$base/site$i" \
      --account "$account" > "$base/install$i.out" 2>&1; then
    cat "$base/install$i.out" >&2
    exit 1
  fi
done
placed=$base/root1
placed_socket=$placed/run/PIPE/Tessaro/StubToServer20
TESSARO_HOME=$placed "$placed/bin/tsscm" start "$service" --wait 30 > /dev/null

# The desktop engine's root, made by bench_site.sh as a developer's (in BENCH_TMP).
BENCH_TMP=${BENCH_TMP:-/var/tmp} bench_home tsdesktop
trap 'bench_cleanup; placed_cleanup' EXIT
site "$work/docs" "$work/docs/data.txt"
bench_engine

# road p|d CLIENTS REQUESTS: one tspipeload run, printed as "req/s p50_ms p99_ms".
road() {
  if [ "$1" = p ]; then
    runuser -u www-data -- "$bin/tspipeload" --socket "$placed_socket" --clients "$2" --requests "$3" --query ""
  else
    "$bin/tspipeload" --clients "$2" --requests "$3" --query ""
  fi | awk '/req\/s/ {r=$NF} /p50/ {print r, $4, $8}'
}
for which in p d; do
  road "$which" 2 50 > /dev/null
done
# Each engine's page, as a visitor of the web server gets it.
for which in p d; do
  if [ "$which" = p ]; then
    page=$(runuser -u www-data -- env TESSARO_HOME="$placed" REQUEST_METHOD=GET SCRIPT_NAME=/bench.tsm QUERY_STRING= \
      "$placed/bin/ksml" 2>&1 || true)
  else
    page=$(env REQUEST_METHOD=GET SCRIPT_NAME=/bench.tsm QUERY_STRING= "$bin/ksml" 2>&1 || true)
  fi
  grep -q "a line the page reads" <<<"$page" || { echo "($which) the page did not run:"; echo "$page" | head -20; exit 1; }
done

echo "file-reading page; (p) a root placed for an account of $roots roots, (d) a desktop engine;" \
  "$clients clients x $requests requests; $runs rounds; load: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A results
ratios=""
for run in $(seq 1 "$runs"); do
  order="p d"
  [ $((run % 2)) -eq 0 ] && order="d p"
  declare -A now=()
  for which in $order; do
    now[$which]=$(road "$which" "$clients" "$requests")
    results[$which]+="${now[$which]}"$'\n'
  done
  ratio=$(awk -v p="${now[p]%% *}" -v d="${now[d]%% *}" 'BEGIN {printf "%.2f", (d > 0 ? p / d : 0)}')
  ratios+="$ratio"$'\n'
  echo "round $run  (p) ${now[p]}  (d) ${now[d]}  p/d $ratio"
done
printf '\n%-56s %10s %9s %9s\n' "road (medians of $runs rounds)" "req/s" "p50 ms" "p99 ms"
for which in p d; do
  label="(d) desktop engine, $clients clients"
  [ "$which" = p ] && label="(p) placed root of an account of $roots roots, $clients clients"
  printf '%-56s %10.1f %9.3f %9.3f\n' "$label" "$(column_median 1 "${results[$which]}")" \
    "$(column_median 2 "${results[$which]}")" "$(column_median 3 "${results[$which]}")"
done
echo "median of the rounds' p/d ratios: $(median <<<"$ratios")"
