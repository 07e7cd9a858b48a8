#!/bin/sh
# Every C++ source of the tree is formatted as .clang-format says; prints what is not.
# usage: check_format.sh <source root> [clang-format program, by default clang-format-14]
set -eu
root="$1"
format="${2:-clang-format-14}"
cd "$root"
find core game platform apps tools tests bench server -type f \( -name '*.cpp' -o -name '*.h' \) \
  2>/dev/null | LC_ALL=C sort | xargs "$format" --dry-run -Werror
