#!/usr/bin/env bash
# Makes the Debian package from a build folder (no compiling: it packs what the build made) and
# checks its contents, its declared dependencies and its menu entries.
# Usage: scripts/check-deb.sh BUILD_DIR OUT_DIR
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
rm -rf "$out"
mkdir -p "$out"
# gzip instead of the release's xz: the check reads the package once, the compression is not
# what it checks.
(cd "$build" && cpack -G DEB -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$out/cpack.log" 2>&1) ||
  { cat "$out/cpack.log"; exit 1; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb in $out" >&2; exit 1; }
deb=${debs[0]}
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/qmbench ./usr/bin/qmbench-cli ./usr/bin/qmbench-component-service \
            ./usr/lib/qmbench/ComponentService ./usr/lib/qmbench/Vantrel.so \
            ./usr/share/applications/qmbench.desktop \
            ./usr/share/applications/qmbench-component-service.desktop \
            ./usr/share/icons/hicolor/scalable/apps/qmbench.svg; do
  grep -qx -- "$path" <<<"$contents" || fail "missing $path"
done
# Nothing of the build's own: its marker would make the installed bench write beside itself.
for stray in qmbench-build-tree config.ini vantrel.state CMakeCache.txt; do
  grep -q -- "/$stray\$" <<<"$contents" && fail "the package holds $stray"
done
# Every file lies under /usr.
grep -v -e '^\./$' -e '^\./usr/' <<<"$contents" && fail "files outside /usr"

[ "$(dpkg-deb -f "$deb" Package)" = qmbench ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 qt6-qpa-plugins libssl3 fonts-wqy-microhei libc6; do
  grep -q -- "\b$needed\b" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
grep -q '\bwine\b' <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks wine"

# The menu entries as installed, and the programs they start.
dpkg-deb -x "$deb" "$out/root"
for entry in "$out"/root/usr/share/applications/*.desktop; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
  exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  [ -x "$out/root/usr/bin/$exec_line" ] || fail "$(basename "$entry") starts $exec_line, not in /usr/bin"
  grep -q '^Name\[zh_CN\]=' "$entry" || fail "$(basename "$entry") has no Chinese name"
done
[ -x "$out/root/usr/lib/qmbench/ComponentService" ] || fail "the service is not executable"

# Started from the menu on a port already taken, the service's terminal stays open with the reason
# until Enter is pressed (here: no input, so it ends at once).
if command -v python3 >/dev/null; then
  port_file=$out/port
  python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1])); time.sleep(30)' "$port_file" &
  holder=$!
  for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
  status=0
  said=$(QMBENCH_REGISTRY_DIR=$out/registry "$out/root/usr/bin/qmbench-component-service" \
    --from-menu --port "$(cat "$port_file")" </dev/null 2>&1) || status=$?
  kill "$holder" 2>/dev/null || true
  [ "$status" -ne 0 ] || fail "the menu's service script reported a taken port as a success"
  grep -q "is taken" <<<"$said" || fail "the menu's service script did not show why: $said"
  grep -q "Press Enter" <<<"$said" || fail "the menu's service script did not wait: $said"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed on $deb" >&2
  exit 1
fi
echo "ok: $deb"
