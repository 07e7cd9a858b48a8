#!/usr/bin/env bash
# help_check.sh PROGRAM: `PROGRAM --help` prints its usage on standard output and succeeds.
set -u
out="$("$1" --help 2>/dev/null)"
status=$?
if [ "$status" -ne 0 ]; then
  echo "$1 --help exited with $status"
  exit 1
fi
case "$out" in
  usage:*) ;;
  *)
    echo "$1 --help printed no usage on standard output: '$out'"
    exit 1
    ;;
esac
