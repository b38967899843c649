#!/usr/bin/env bash
# Runs every fuzz target of a build for a set time, all at once, each with
# its seeds and a growing corpus kept in the build directory.
#   fuzz/run-all.sh BUILD SECONDS [TARGET...]
# A crash, hang (-timeout=5), leak, sanitizer report or excess memory
# (-rss_limit_mb=512) in any target fails the run; its input is kept under
# BUILD/fuzz-artifacts/ and the end of its log is printed.
set -uo pipefail
build="$1"
seconds="$2"
shift 2
here="$(cd "$(dirname "$0")" && pwd)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/fuzz_*; do
    [ -x "$binary" ] && targets+=("$(basename "$binary")")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

pids=()
for target in "${targets[@]}"; do
  what="${target#fuzz_}"
  corpus="$build/fuzz-corpus/$what"
  artifacts="$build/fuzz-artifacts/$what"
  mkdir -p "$corpus" "$artifacts" "$build/fuzz-logs"
  seeds=()
  [ -d "$here/seeds/$what" ] && seeds=("$here/seeds/$what")
  # Every input the fuzzers found before runs first, so a known fault fails
  # the run every time and not by chance.
  [ -d "$here/regressions/$what" ] && seeds+=("$here/regressions/$what")
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" \
    >"$build/fuzz-logs/$what.log" 2>&1 &
  pids+=($!)
done

failed=0
printf '%-12s %14s %8s %8s %s\n' target executions seconds corpus result
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  what="${target#fuzz_}"
  log="$build/fuzz-logs/$what.log"
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; failed=1; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  size=$(find "$build/fuzz-corpus/$what" -type f | wc -l)
  printf '%-12s %14s %8s %8s %s\n' "$what" "${runs:-?}" "${time:-?}" "$size" "$result"
  if [ "$result" != ok ]; then
    echo "---- $what: end of $log ----"
    tail -n 60 "$log"
  fi
done
exit $failed
