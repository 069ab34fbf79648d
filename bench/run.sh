#!/usr/bin/env bash
# Benchmark of tervik and durnel against objcopy and the copy floors.
# Builds Release, writes the fixtures into a temporary folder, checks every
# output once, then times each group of rows side by side and prints the
# table (medians, ratios to the floor, peak memory, targets).
#
#   bench/run.sh                  5 runs per row
#   RUNS=3 bench/run.sh           fewer runs
#   KEEP=1 bench/run.sh           keep the fixture folder (its path is printed)
#   WORK=/some/dir bench/run.sh   use (and keep) this folder; fixtures already
#                                 there are reused, so delete it to regenerate
#   STRACE=1 bench/run.sh         strace -c summary of every missed row
#   ONLY=1000 bench/run.sh        only the groups whose title holds "1000"
#   OLD=<rev> bench/run.sh        build tervik of commit <rev> in a folder of its
#                                 own and run it beside every folder-mode check
#                                 and beside the JSON rows (its output compared
#                                 as a set of lines, or by its last object)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
build=${BUILD:-$root/build-bench}

# Peak memory comes from /usr/bin/time (package time).
if [ ! -x /usr/bin/time ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q time >/dev/null 2>&1 || true
fi

gen=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && gen=(-G Ninja)
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target tervik durnel >/dev/null

old_tervik=
cleanup=()
if [ -n "${OLD:-}" ]; then
  old_rev=$(git -C "$root" rev-parse --short "$OLD")
  old_src=$(mktemp -d /tmp/vkpoldXXXXXX)
  cleanup+=("$old_src")
  git -C "$root" archive "$old_rev" | tar -x -C "$old_src"
  cmake -S "$old_src" -B "$old_src/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$old_src/build" -j2 --target tervik >/dev/null
  old_tervik=$old_src/build/checker/tervik
fi
trap 'rm -rf "${cleanup[@]}"' EXIT

# durnel names its output after the first "." of the whole path, and both
# tools are run with relative paths from this folder, so no dot in its name.
if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/vkpbenchXXXXXX)
  if [ -n "${KEEP:-}" ]; then
    echo "fixtures in $work"
  else
    cleanup+=("$work")
  fi
fi

if [ ! -f "$work/p1000.expect" ]; then
  python3 "$root/bench/gen_fixtures.py" "$work" >/dev/null
fi
# The million-block fixture and the conflict folders, also in a kept folder
# made before they existed.
if [ ! -f "$work/m1.vkp" ]; then
  python3 "$root/bench/gen_fixtures.py" "$work" --only m1 >/dev/null
fi
missing=()
for name in dense300 dense1000 collection copies500 copies1000 near500 near1000 holes500 holes1000 shared350 shared700 ends350 ends700 large512 large1024 apply1000 big512 warnmany alt3000 make32 make512; do
  expect=$name
  case $name in make32) expect=mp32 ;; make512) expect=mp512 ;; esac
  [ -f "$work/$expect.expect" ] || missing+=("$name")
done
if [ ${#missing[@]} -gt 0 ]; then
  python3 "$root/bench/gen_fixtures.py" "$work" --only "$(IFS=,; echo "${missing[*]}")" >/dev/null
fi

echo "tervik/durnel benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$root" diff --quiet HEAD -- checker converter 2>/dev/null || echo ' (+ local changes)'),"
[ -n "$old_tervik" ] && echo "old column: tervik of commit $old_rev"
echo "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(objcopy --version 2>/dev/null | head -1 || echo 'no objcopy')"
python3 "$root/bench/measure.py" --work "$work" --runs "$runs" \
  --tervik "$build/checker/tervik" --durnel "$build/converter/durnel" ${STRACE:+--strace} --only "${ONLY:-}" \
  --old-tervik "$old_tervik"

# ---- Browser edition: the page in headless Chromium next to the native runs ----
# Runs when emscripten and chromium are there (BROWSER=0 leaves it out,
# BROWSER=1 insists); ONLY picks it with any text of "browser".
if [ "${BROWSER:-}" != 0 ] && { [ -z "${ONLY:-}" ] || [[ "browser edition" == *"${ONLY}"* ]]; } &&
   { [ "${BROWSER:-}" = 1 ] || { command -v emcmake && command -v chromium; } >/dev/null; }; then
  [ -f "$work/fw32.ssw" ] && [ -d "$work/p300" ] && [ -f "$work/apply1000.expect" ] ||
    python3 "$root/bench/gen_fixtures.py" "$work" --only fw32,p300,apply1000 >/dev/null
  # npm ci first: the page takes its checksums library from web/node_modules.
  [ -d "$root/web/node_modules/puppeteer-core" ] && [ -d "$root/web/node_modules/hash-wasm" ] ||
    (cd "$root/web" && npm ci --no-audit --no-fund >/dev/null)
  NODE_PATH=/usr/share/nodejs emcmake cmake -S "$root" -B "$root/build-web" >/dev/null 2>&1
  NODE_PATH=/usr/share/nodejs cmake --build "$root/build-web" -j2 >/dev/null
  echo
  VKPTOOLS_WEB_DIR="$root/build-web/web" node "$root/bench/browser.mjs" --work "$work" --runs "$runs" \
    --tervik "$build/checker/tervik" --durnel "$build/converter/durnel"
fi
# ---- end of the browser edition ----
