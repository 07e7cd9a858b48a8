# shellcheck shell=bash
# Shared by the smoke and package tests: starts a ludo_server on loopback with ephemeral ports,
# reads the game server's port from what it prints, and asks GET /health over plain TCP.
# Uses $work; sets server_pid and game_port.

start_server() { # program [options...]
  "$@" --bind 127.0.0.1 --game-port 0 --match-port 0 2>"$work/server.err" &
  server_pid=$!
  # It prints "ready" once both servers listen (or stops with a message).
  local line
  while :; do
    if grep -q 'ludo_server: ready' "$work/server.err"; then break; fi
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "the server stopped before it was ready:"
      cat "$work/server.err"
      exit 1
    fi
    sleep 0.1
  done
  line="$(grep -m1 'game server on' "$work/server.err")"
  game_port="${line##*:}"
  game_port="${game_port%%[!0-9]*}"
  [ -n "$game_port" ] || { echo "no game server port in:"; cat "$work/server.err"; exit 1; }
}

health_of_server() {
  local answer
  exec 3<>"/dev/tcp/127.0.0.1/$game_port"
  printf 'GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  answer="$(cat <&3)"
  exec 3<&-
  case "$answer" in
    "HTTP/1.1 200"*) echo "ok: /health on port $game_port answers: ${answer%%$'\r'*}" ;;
    *)
      echo "/health answered: $answer"
      exit 1
      ;;
  esac
}

stop_server() {
  kill -TERM "$server_pid"
  local status=0
  wait "$server_pid" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "the server exited with $status:"
    cat "$work/server.err"
    exit 1
  fi
}
