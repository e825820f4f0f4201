#!/usr/bin/env bash
# Builds the fuzz targets and the seeded random drivers (the fuzz preset) and runs them.
#
#   scripts/fuzz.sh [--minutes N] [--jobs J] [--update-corpus] [target...]
#
# Every target (all of them when none is named) runs N minutes (default 1; fractions allowed; 0
# runs nothing, for --update-corpus alone), J targets at a time (default 1), first over its seed
# corpus (fuzz/<target>_corpus/) and the inputs earlier runs kept (build/fuzz/corpus/<target>/),
# then on fresh inputs. A crash, a sanitizer report or a model failure leaves its reproducer in
# build/fuzz/artifacts/<target>/ and prints the one command that replays it. --update-corpus
# afterwards merges what the run kept into the seed corpus, minimised (libFuzzer's -merge=1 over
# edges; a driver keeps its seeds). Logs: build/fuzz/logs/<target>.log. Exit status 1 when a
# target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=1
jobs=1
update_corpus=0
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --update-corpus) update_corpus=1; shift ;;
    -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

source scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"

bin=build/fuzz/fuzz
declare -A kind options
while read -r name k flags; do
  kind[$name]=$k
  options[$name]=$flags
done <"$bin/targets.txt"
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cut -d' ' -f1 "$bin/targets.txt")
fi
for t in "${targets[@]}"; do
  [ -n "${kind[$t]:-}" ] || { echo "fuzz.sh: no target $t (known: ${!kind[*]})" >&2; exit 2; }
done
seconds=$(awk -v m="$minutes" 'BEGIN { s = int(m * 60 + 0.5); print (s < 1 && m > 0 ? 1 : s) }')

# One target: its run, its summary line, and on failure the reproducer and the command.
run_target() {
  local t=$1 work=build/fuzz/corpus/$1 art=build/fuzz/artifacts/$1 log=build/fuzz/logs/$1.log
  mkdir -p "$work" "$art" build/fuzz/logs
  local before rc=0
  before=$(ls -A "$art")
  # shellcheck disable=SC2086
  "$bin/$t" -max_total_time="$seconds" -timeout=120 -rss_limit_mb=4096 -print_final_stats=1 \
    ${options[$t]} -artifact_prefix="$art/" "$work" "fuzz/${t}_corpus" >"$log" 2>&1 || rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "$t: ${runs:-?} executions in ${seconds} s, no failure"
    return 0
  fi
  local found
  found=$(comm -13 <(echo "$before" | sort) <(ls -A "$art" | sort) | head -1)
  echo "$t: FAILED (exit $rc) after ${runs:-?} executions; log $log" >&2
  # What went wrong: the model's message (two lines), or the sanitizer's or libFuzzer's report.
  grep -m1 -A1 -E 'model check failed|ERROR: AddressSanitizer|runtime error:|ERROR: libFuzzer|: hang:' "$log" >&2 || true
  if [ -n "$found" ]; then
    echo "  reproducer: $art/$found" >&2
    echo "  replay:     $bin/$t $art/$found" >&2
  fi
  return 1
}

failed=0
running=0
targets_to_run=()
if [ "$seconds" -gt 0 ]; then targets_to_run=("${targets[@]}"); fi
for t in "${targets_to_run[@]:+${targets_to_run[@]}}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$update_corpus" = 1 ]; then
  for t in "${targets[@]}"; do
    [ "${kind[$t]}" = libfuzzer ] || continue
    merged=$(mktemp -d)
    # Edges only (no hit counts): the fewest inputs that reach every edge reached.
    "$bin/$t" -merge=1 -use_counters=0 -artifact_prefix="build/fuzz/artifacts/$t/" "$merged" "fuzz/${t}_corpus" "build/fuzz/corpus/$t" >/dev/null 2>&1
    rm -rf "fuzz/${t}_corpus"
    mv "$merged" "fuzz/${t}_corpus"
    chmod 755 "fuzz/${t}_corpus"
    echo "$t: seed corpus now $(ls "fuzz/${t}_corpus" | wc -l) inputs"
  done
fi
exit $failed
