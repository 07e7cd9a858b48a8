#!/usr/bin/env bash
# A smoke run of a release program.
#   smoke.sh server <ludo_server>    on loopback with ephemeral ports: GET /health answers 200,
#                                    and SIGTERM stops it cleanly
#   smoke.sh desktop <ludo_desktop>  a few frames under SDL's offscreen driver, and a screenshot
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mode="$1"
program="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=server_health.sh
. "$here/server_health.sh"

case "$mode" in
  server)
    start_server "$program" --store "$work/store.sqlite"
    health_of_server
    stop_server
    ;;
  desktop)
    SDL_VIDEODRIVER=offscreen "$program" --frames 30 --screenshot "$work/frame.bmp" \
      --data "$work/data" >"$work/out" 2>&1 || { cat "$work/out"; exit 1; }
    [ "$(head -c 2 "$work/frame.bmp")" = BM ] || { echo "no screenshot"; cat "$work/out"; exit 1; }
    echo "ok: $(stat -c %s "$work/frame.bmp") bytes of screenshot"
    ;;
  *)
    echo "usage: smoke.sh server|desktop PROGRAM" >&2
    exit 2
    ;;
esac
