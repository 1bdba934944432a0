#!/bin/sh
# Runs the reference component service installed with the bench, after recording its registration
# for the current user: the bench looks for that registration before it talks to the service.
# Arguments go to the service (--port N, --library-dir DIR).
set -e
here=$(dirname "$(readlink -f "$0")")
service=$here/../lib/qmbench/ComponentService
"$service" --register
exec "$service" "$@"
