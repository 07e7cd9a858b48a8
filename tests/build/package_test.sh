#!/usr/bin/env bash
# The Debian packages hold what a user expects and nothing of the build tree; the server
# package, unpacked in a scratch root, runs from there and answers GET /health.
# usage: package_test.sh <folder of the .deb files>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packages="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=server_health.sh
. "$here/server_health.sh"

server_deb="$(ls "$packages"/ludo-server_*.deb)"
desktop_deb="$(ls "$packages"/ludo-desktop_*.deb)"

# contents DEB EXPECTED...: every expected path is there, and no file of the build tree.
contents() {
  local deb="$1" listing path
  shift
  listing="$(dpkg -c "$deb" | awk '{print $6}')"
  for path in "$@"; do
    grep -qx "$path" <<<"$listing" || { echo "$(basename "$deb") lacks $path"; exit 1; }
  done
  if grep -E 'CMakeFiles|\.o$|\.a$|\.h$|\.cmake$|/build/|\.stamp$|/private/|archive_password' <<<"$listing"; then
    echo "$(basename "$deb") holds the build files above"
    exit 1
  fi
}
contents "$server_deb" ./usr/bin/ludo_server ./lib/systemd/system/ludo-server.service \
  ./etc/default/ludo-server ./usr/share/man/man1/ludo_server.1.gz
contents "$desktop_deb" ./usr/games/ludo_desktop ./usr/share/applications/ludo.desktop \
  ./usr/share/icons/hicolor/256x256/apps/ludo.png ./usr/share/games/ludo/resources.zip \
  ./usr/share/games/ludo/resources/board.png
dpkg-deb -f "$server_deb" Depends | grep -q adduser || { echo "ludo-server does not depend on adduser"; exit 1; }
# The default settings are the package's configuration file, kept across upgrades.
dpkg-deb -e "$server_deb" "$work/control"
grep -qx /etc/default/ludo-server "$work/control/conffiles"

# The service runs the program as its own user, with its data under /var/lib.
dpkg-deb -x "$server_deb" "$work/root"
unit="$work/root/lib/systemd/system/ludo-server.service"
grep -qx 'User=ludo-server' "$unit" && grep -qx 'StateDirectory=ludo-server' "$unit" &&
  grep -q '^ExecStart=/usr/bin/ludo_server ' "$unit" || { echo "unexpected unit:"; cat "$unit"; exit 1; }
zcat "$work/root/usr/share/man/man1/ludo_server.1.gz" >"$work/man"
grep -q -- '--game-port' "$work/man"
if [ -n "${HOME:-}" ] && [ "$HOME" != / ] && grep -F "$HOME/" "$work/man"; then
  echo "the man page names the builder's home folder"
  exit 1
fi

# The installed program, from the scratch root, with the settings file's store setting moved there.
start_server "$work/root/usr/bin/ludo_server" --store "$work/root/var/lib/ludo-server/ludo.sqlite"
health_of_server
stop_server
[ -f "$work/root/var/lib/ludo-server/ludo.sqlite" ] || { echo "no store was made"; exit 1; }

# The packaged game looks for its resources under /usr/share/games/ludo. Where this machine
# allows a private mount namespace, the unpacked package is laid over /usr/share there (and only
# there) and the installed program runs a few frames offscreen from it (without its resource
# folder it would refuse to start).
dpkg-deb -x "$desktop_deb" "$work/desktop"
if unshare -m true 2>/dev/null; then
  unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$1/usr/share:/usr/share" /usr/share &&
    SDL_VIDEODRIVER=offscreen "$1/usr/games/ludo_desktop" --frames 30 --screenshot "$1/frame.bmp" \
      --data "$1/data"' sh "$work/desktop" >"$work/desktop.out" 2>&1 || {
    if grep -q "mount" "$work/desktop.out"; then
      echo "no overlay mount here; the installed game is not run"
    else
      cat "$work/desktop.out"
      exit 1
    fi
  }
  if [ -f "$work/desktop/frame.bmp" ]; then
    echo "ok: the installed game ran from its packaged resources"
  fi
else
  echo "no private mount namespace here; the installed game is not run"
fi
echo "ok"
