#!/usr/bin/env bash
# The game library and its engine configure with the other parts off and without looking for
# Boost, libpq, GoogleTest, SDL or cpp-httplib: what an Android toolchain build needs.
# usage: game_alone.sh <source root>
set -euo pipefail
root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$root"
# Were any of them asked for, their lookup would fail the configure.
cmake --preset game -B "$work/game" \
  -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_SDL2=ON -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPKG_CONFIG_EXECUTABLE=/bin/false \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cache="$work/game/CMakeCache.txt"
if grep -Ei '^(Boost|GTest|SDL2|LIBPQ|CPP_HTTPLIB|SDL2_MIXER|LIBZIP|benchmark)[A-Za-z_]*:' "$cache"; then
  echo "the game-only configure looked for the libraries above"
  exit 1
fi
# Its build files hold the game library and no program of the other parts.
for t in ludo_game ludo_engine ludo_host; do
  grep -q "^$t:" "$work/game/Makefile" 2>/dev/null ||
    make -C "$work/game" help | grep -q "\.\.\. $t\$" || { echo "no target $t"; exit 1; }
done
for t in ludo_server ludo_desktop ludo_resources engine_tests; do
  if make -C "$work/game" help | grep -q "\.\.\. $t\$"; then
    echo "the game-only build has $t"
    exit 1
  fi
done
echo "ok"
