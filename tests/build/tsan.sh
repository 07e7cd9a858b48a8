#!/usr/bin/env bash
# The ThreadSanitizer run: the suites built by the tsan preset (the servers and their store, the
# engine with its HTTP client and task queue, the host's threads, the desktop host, the match
# connection and whole matches between the servers and headless clients, all built with the
# sanitizer).
# Every process writes its reports to a file of its own, so that a report from a server or a bot
# started by a test fails the run too.
# usage: tsan.sh <tsan build folder>
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
dir="$1"
reports="$dir/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4:suppressions=$here/tsan.supp:log_path=$reports/report"
# The desktop app's own start-up test counts frames while a thread unpacks the archive; under
# the sanitizer the unpack takes more frames than the test allows. The host's unpack thread is
# covered by the desktop host's suite.
status=0
ctest --test-dir "$dir" -j "${LUDO_JOBS:-2}" --output-on-failure -E '^DesktopAppTest\.' || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  cat "$reports"/report*
  status=1
fi
exit $status
