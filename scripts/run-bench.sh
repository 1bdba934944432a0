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
launcher=$here/build/reference/ServiceLauncher
for needed in "$bench" "$library" "$service" "$launcher"; do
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

# The bench runs inside the launcher, which keeps the reference service up until the bench ends.
if heartbeat; then
  echo "A component service already answers on 127.0.0.1:$port; using it."
  with_service=()
else
  with_service=("$launcher" --service "$service" --library "$library" --port "$port"
    --log "$here/build/reference/component-service.log" --)
fi
"$service" --register

if [ -n "${DISPLAY:-}" ]; then
  "${with_service[@]}" "$bench"
else
  shot=${QMBENCH_SCREENSHOT:-$here/build/qmbench-window.png}
  echo "No display: running the bench under Xvfb to take a screenshot."
  "${with_service[@]}" env QMBENCH_SCREENSHOT="$shot" QT_QPA_PLATFORM=xcb xvfb-run -a "$bench"
  echo "Screenshot of the window: $shot"
fi
