#!/usr/bin/env bash
# Three ./ludo builds started at the same moment on one fresh build folder, as three ./ludo bot
# filling a table do: one configures and builds, the others wait for it and find the work done,
# and all three go on. A fourth on the built folder neither configures nor compiles.
# usage: locked_builds.sh <source root>
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LUDO_BUILD_DIR="$work/build"
# A small target: what is checked is the folder's configure and its one compile.
target=ludo_core_rules
object="Building CXX object core/rules/CMakeFiles/ludo_core_rules.dir/Rules.cpp.o"

for i in 1 2 3; do
  "$root/ludo" build release "$target" >"$work/out.$i" 2>&1 &
  pids[i]=$!
done
failed=0
for i in 1 2 3; do
  if ! wait "${pids[i]}"; then
    echo "build $i failed:"
    cat "$work/out.$i"
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

log="$LUDO_BUILD_DIR/build.log"
count() { grep -c -- "$1" "$log" || true; }
runs=$(count '^== ./ludo build')
configures=$(count '^-- Configuring done')
compiles=$(count "$object")
echo "runs $runs, configures $configures, compiles $compiles"
[ "$runs" -eq 3 ] && [ "$configures" -eq 1 ] && [ "$compiles" -eq 1 ] || {
  cat "$log"
  exit 1
}

# Up to date: the next one goes straight on.
"$root/ludo" build release "$target" >"$work/out.4" 2>&1 || { cat "$work/out.4"; exit 1; }
[ "$(count '^-- Configuring done')" -eq 1 ] && [ "$(count "$object")" -eq 1 ] || {
  echo "an up-to-date build configured or compiled again"
  exit 1
}
echo "ok"
