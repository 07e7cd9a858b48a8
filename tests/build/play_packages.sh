#!/usr/bin/env bash
# ./ludo play installs what the game needs and nothing of the tests: no JDK, PostgreSQL or clang,
# neither in its own list nor among what apt would bring in with it (dependencies and
# recommendations), where this machine's package lists allow the look-up.
# usage: play_packages.sh <source root>
set -euo pipefail
root="$1"
unwanted='^(openjdk|default-jdk|default-jre|postgresql|libpq|clang|libclang|llvm-|googletest|libgtest|libbenchmark)'
mapfile -t play < <("$root/ludo" packages play)
[ ${#play[@]} -gt 0 ] || { echo "no packages listed for play"; exit 1; }
if printf '%s\n' "${play[@]}" | grep -E "$unwanted"; then
  echo "./ludo play would install the packages above"
  exit 1
fi
# Everything apt would install with them (Mesa's own LLVM library, libllvm, is the software GL
# driver, not a compiler).
if command -v apt-cache >/dev/null && apt-cache show "${play[0]}" >/dev/null 2>&1; then
  closure="$(apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances "${play[@]}" 2>/dev/null | grep -v '^ ' | sort -u)"
  if grep -E "$unwanted" <<<"$closure"; then
    echo "installing the packages of ./ludo play would bring in the packages above"
    exit 1
  fi
  echo "ok: ${#play[@]} packages, $(wc -l <<<"$closure") with what they bring in"
else
  echo "ok: ${#play[@]} packages (no package lists here to follow their dependencies)"
fi
