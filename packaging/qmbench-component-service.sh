#!/bin/sh
# Runs the reference component service installed with the bench, after recording its registration
# for the current user: the bench looks for that registration before it talks to the service.
# Arguments go to the service (--port N, --library-dir DIR). The menu entry passes --from-menu
# first: its terminal would close the moment the service failed to start (the port taken by
# another user's service, say), before its message could be read, so it waits for Enter then.
set -e
here=$(dirname "$(readlink -f "$0")")
# The reference library keeps the key of its last InitParams call where the installed bench looks
# for it too (the user's data folder), so the bench's own calls of the library are checked against
# the same key. A relative XDG_DATA_HOME counts as unset, as the XDG rules say.
if [ -z "${QMBENCH_VANTREL_STATE-}" ]; then
  case ${XDG_DATA_HOME-} in
    /*) data=$XDG_DATA_HOME ;;
    *) data=$HOME/.local/share ;;
  esac
  export QMBENCH_VANTREL_STATE="$data/qmbench/vantrel.state"
fi
service=$here/../lib/qmbench/ComponentService
if [ "${1-}" != --from-menu ]; then
  "$service" --register
  exec "$service" "$@"
fi
shift
status=0
"$service" --register && "$service" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  printf '%s\n' "参考组件服务没有启动（原因见上）。按回车键关闭此窗口。" \
    "The reference component service did not start (see above). Press Enter to close."
  read -r _ || true
fi
exit "$status"
