#!/usr/bin/env bash
# clang-tidy (.clang-tidy) over the C++ sources, with a build's compile commands.
#   clang_tidy.sh <source root> <build folder> [--all]
# By default only the sources that differ from the main branch (or, where there is none, those
# of the last commit) are checked: a run over the whole tree takes many minutes on two cores,
# which ./ludo tidy spends instead. Headers are checked through the sources that include them.
# Exits 77 (a skip) when clang-tidy is missing or nothing is to be checked.
set -euo pipefail
root="$1"
build="$2"
all="${3:-}"
cd "$root"
tidy="$(command -v clang-tidy-14 || command -v clang-tidy || true)"
[ -n "$tidy" ] || { echo "clang-tidy is not installed"; exit 77; }
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json"; exit 1; }

folders=(apps bench game platform server tools tests)
if [ "$all" = --all ]; then
  mapfile -t files < <(git ls-files -- "${folders[@]}" | grep -E '\.cpp$')
else
  base=""
  for ref in main origin/main; do
    if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
      base="$(git merge-base HEAD "$ref" 2>/dev/null || true)"
      [ -n "$base" ] && [ "$base" != "$(git rev-parse HEAD)" ] && break
      base=""
    fi
  done
  [ -n "$base" ] || base="$(git rev-parse -q --verify HEAD~1 || true)"
  [ -n "$base" ] || { echo "no commit to compare with"; exit 77; }
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- "${folders[@]}" |
    grep -E '\.cpp$' || true)
fi
# Only the sources the build compiles (a fuzz target, for one, is only in the clang build).
checked=()
for f in "${files[@]}"; do
  grep -q "\"file\": \"$root/$f\"" "$build/compile_commands.json" && checked+=("$f")
done
[ ${#checked[@]} -gt 0 ] || { echo "no changed source to check"; exit 77; }
echo "clang-tidy: ${#checked[@]} files"
# The build's flags are g++'s: clang's own warnings of them are not findings (unknown options,
# LTO flags, init() overloads that hide a base's, C++20's reversed operators in rapidjson), and
# g++ has sized deallocation on by default.
printf '%s\0' "${checked[@]}" |
  xargs -0 -n 4 -P "${LUDO_JOBS:-2}" "$tidy" -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-ignored-optimization-argument \
    --extra-arg=-Wno-overloaded-virtual --extra-arg=-Wno-ambiguous-reversed-operator \
    --extra-arg=-fsized-deallocation
