#!/usr/bin/env bash
# Runs every built fuzz target for a bounded number of inputs, starting from
# a copy of its seed corpus. Usage: fuzz/run.sh <fuzz build folder> [runs]
set -uo pipefail
build=$(cd "$1" && pwd)
runs=${2:-20000}
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for target in fwreader preader durnel json apply; do
  exe="$build/fuzz/${target}_fuzz"
  if [ ! -x "$exe" ]; then echo "fuzz: $target: not built"; status=1; continue; fi
  work=$(mktemp -d)
  mkdir "$work/corpus"
  if [ -d "$here/corpus/$target" ]; then cp -r "$here/corpus/$target/." "$work/corpus/"; fi
  if (cd "$work" && "$exe" -runs="$runs" -max_total_time=45 -rss_limit_mb=2048 -max_len=8192 corpus >"$work/log" 2>&1); then
    echo "fuzz: $target: $(grep -E '^#[0-9]+.*DONE' "$work/log" | tail -n 1)"
  else
    echo "fuzz: $target: FAILED"
    tail -n 60 "$work/log"
    status=1
  fi
  rm -rf "$work"
done
exit $status
