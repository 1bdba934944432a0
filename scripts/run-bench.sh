#!/usr/bin/env bash
# The body of ./run: installs what is needed, builds (folder build), starts the reference component
# service on 127.0.0.1:13526 with the reference library (unless something already answers there),
# registers it as the installed assistant, and opens the bench. Closing the bench stops the
# service this script started. Without a display the bench runs under Xvfb: it saves a screenshot
# of its window (path printed at the end; QMBENCH_SCREENSHOT chooses another) and closes itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "${BENCH_SKIP_INSTALL:-0}" != 1 ]; then
  scripts/install-deps.sh
fi
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBENCH_BUILD_TESTS=OFF -DBENCH_BUILD_UI=ON
echo "Built in $here/build"

bench=$here/build/bin/qmbench
library=$here/build/reference/Vantrel.so
service=$here/build/reference/ComponentService
[ -x "$service" ] || service=$here/build/reference/component-service
for needed in "$bench" "$library" "$service"; do
  [ -e "$needed" ] || { echo "run: $needed was not built" >&2; exit 1; }
done
port=13526
# The reference library keeps the key of the last "InitParams" here (protected), so the bench's own
# industry library page, which loads and releases the library for every call, is answered with
# the key that the exchange page's init gave the service.
export QMBENCH_VANTREL_STATE=${QMBENCH_VANTREL_STATE:-$here/build/reference/vantrel.state}

# True when a component service answers the heartbeat on the port.
heartbeat() {
  local reply
  reply=$(timeout 5 bash -c '
    exec 3<>/dev/tcp/127.0.0.1/'"$port"' || exit 1
    printf "POST /heart HTTP/1.0\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 12\r\n\r\njsonp=123456" '"$port"' >&3
    cat <&3' 2>/dev/null) || return 1
  [[ $reply == *"123456(0)"* ]]
}

service_pid=
service_log=$(mktemp)
stop_service() {
  if [ -n "$service_pid" ] && kill -0 "$service_pid" 2>/dev/null; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    echo "Stopped the reference component service."
  fi
  rm -f "$service_log"
}
trap stop_service EXIT

if heartbeat; then
  echo "A component service already answers on 127.0.0.1:$port; using it."
else
  "$service" --port "$port" --library-dir "$(dirname "$library")" >"$service_log" 2>&1 &
  service_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening ' "$service_log" && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^listening ' "$service_log"; then
    echo "run: the reference component service did not start:" >&2
    cat "$service_log" >&2
    exit 1
  fi
  echo "Reference component service on 127.0.0.1:$port, library $library"
fi
"$service" --register

if [ -n "${DISPLAY:-}" ]; then
  "$bench"
else
  shot=${QMBENCH_SCREENSHOT:-$here/build/qmbench-window.png}
  echo "No display: running the bench under Xvfb to take a screenshot."
  QMBENCH_SCREENSHOT=$shot QT_QPA_PLATFORM=xcb xvfb-run -a "$bench"
  echo "Screenshot of the window: $shot"
fi
