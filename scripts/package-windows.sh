#!/usr/bin/env bash
# Writes dist/qmbench-win32.zip from the i686 build (scripts/build-windows.sh win32): the bench,
# its command-line runner and library host, the reference component for Windows and a short text
# on trying it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=build-win32
programs=(bin/qmbench.exe bin/qmbench-cli.exe bin/vantrel-host.exe reference/Vantrel.dll
  reference/ComponentService.exe)
for file in "${programs[@]}"; do
  [ -f "$build/$file" ] || { scripts/build-windows.sh win32; break; }
done
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/qmbench" dist
for file in "${programs[@]}"; do
  cp "$build/$file" "$stage/qmbench/"
done
i686-w64-mingw32-strip "$stage/qmbench/"*.exe "$stage/qmbench/"*.dll
cat >"$stage/qmbench/README.txt" <<'TEXT'
qmbench for Windows (32-bit)

qmbench.exe           the bench; it keeps config.ini and the log folder beside itself
Vantrel.dll           the reference industry library: CallVantrel and the named exports
                      (stdcall, as the real library has them)
ComponentService.exe  the reference component service; it hosts Vantrel.dll from its own folder
qmbench-cli.exe       the bench's exchanges from a console or a script (qmbench-cli --help)
vantrel-host.exe      runs a library in a process of its own when "隔离运行DLL" is checked, so a
                      library that crashes or hangs never takes the bench down

Trying it without the vendor's product:
  1. Put the folder anywhere, e.g. C:\qmbench\.
  2. Record the assistant's registration once (writes HKEY_CLASSES_ROOT and
     HKEY_LOCAL_MACHINE, so run it as an administrator):
        ComponentService.exe --register
  3. Start the service from a console; it listens on 127.0.0.1:13526:
        ComponentService.exe
     (--port N picks another port, --library-dir DIR another library folder; Ctrl+C ends it)
  4. In the bench, the service pages talk to http://127.0.0.1:13526, and the industry
     library page loads C:\qmbench\Vantrel.dll directly.
TEXT
rm -f dist/qmbench-win32.zip
# python3 is among the installed packages; zip is not.
(cd "$stage" && python3 -m zipfile -c "$here/dist/qmbench-win32.zip" qmbench)
echo "package-windows: dist/qmbench-win32.zip"
