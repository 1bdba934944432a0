#!/usr/bin/env bash
# Checks and tests the Windows builds made by scripts/build-windows.sh:
#  - both builds: Vantrel.dll exports CallVantrel undecorated, and the programs import only DLLs
#    that ship with Windows (the mingw runtime is linked in statically);
#  - build-win64: every unit, integration and pages test program under wine64, once with the ANSI
#    code page 1252 (LANG=C) and once with 936 (LANG=zh_CN.UTF-8); then the native window's tests
#    the same way, under Xvfb;
#  - build-win64: the Linux bench calls the x86_64 reference DLL through vantrel-host.exe under
#    wine64; qmbench-cli.exe runs init and a call against the reference service;
#  - build-win32: the same under wine32 where this machine runs 32-bit code; else one line says
#    that they could not run here.
# Exits non-zero when a check or a test fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
export WINEDEBUG=-all
# No Mono or Gecko download prompts in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

failures=0
fail() {
  echo "test-windows: FAIL $*"
  failures=$((failures + 1))
}

# DLLs every Windows installation has; anything else would have to ship with the bench.
SYSTEM_DLLS=" kernel32.dll user32.dll gdi32.dll comctl32.dll comdlg32.dll advapi32.dll ws2_32.dll "
SYSTEM_DLLS+="mswsock.dll crypt32.dll bcrypt.dll ole32.dll oleaut32.dll shell32.dll msvcrt.dll "
SYSTEM_DLLS+="ntdll.dll uxtheme.dll "

check_binaries() {
  local build=$1 triplet=$2 format=$3
  local objdump=$triplet-objdump
  local before=$failures
  local dll=$build/reference/Vantrel.dll
  local files=("$dll" "$build/reference/ComponentService.exe" "$build/bin/vantrel-host.exe")
  # The window's program, once the build makes it.
  [ -f "$build/bin/qmbench.exe" ] && files+=("$build/bin/qmbench.exe")
  [ -f "$build/bin/qmbench-cli.exe" ] && files+=("$build/bin/qmbench-cli.exe")
  for file in "${files[@]}"; do
    if [ ! -f "$file" ]; then
      fail "$file is missing"
      continue
    fi
    "$objdump" -f "$file" | grep -q "file format $format" || fail "$file is not $format"
    local dlls
    dlls=$("$objdump" -p "$file" | awk '/DLL Name:/ {print tolower($3)}')
    for imported in $dlls; do
      case "$SYSTEM_DLLS" in
        *" $imported "*) ;;
        *) fail "$file imports $imported, which Windows does not ship" ;;
      esac
    done
  done
  if [ -f "$dll" ]; then
    local exports
    exports=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^[ \t]*\[/ {print $NF} on && /^$/ {on=0}')
    echo "$exports" | grep -qx CallVantrel || fail "$dll does not export CallVantrel undecorated"
    echo "$exports" | grep -q '@' && fail "$dll has decorated exports: $(echo "$exports" | grep '@' | tr '\n' ' ')"
  fi
  if [ $failures -eq $before ]; then
    echo "test-windows: ok   $build: Vantrel.dll and ComponentService.exe are $format, import system DLLs only; CallVantrel exported undecorated"
  fi
}

prepare_prefix() {
  local wine=$1
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot in $WINEPREFIX"
  fi
  # Tahoma, the form's font, has no Chinese glyphs under Wine; this face has.
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ \
    /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1 || fail "font replacement in $WINEPREFIX"
}

# A test that needs the ANSI code page to hold Chinese characters, as 936 does and 1252 does not.
NEEDS_CHINESE_ANSI="UrlDecode.FormDecodingOverAnsiBytes"

# Every test program of the given folders, in both code pages; a window test program runs on a
# display of its own (Xvfb), as the window needs one.
run_tests() {
  local build=$1 wine=$2
  shift 2
  local folders=("$@") programs=() display=()
  [ ${#folders[@]} -gt 0 ] || folders=(tests/unit tests/integration tests/pages)
  for folder in "${folders[@]}"; do
    programs+=("$build/$folder"/*.exe)
    [ "$folder" = tests/gui-win32 ] && display=(xvfb-run -a -s "-screen 0 1280x800x24")
  done
  if [ ! -e "${programs[0]}" ]; then
    fail "$build has no test programs in ${folders[*]}"
    return
  fi
  for lang in C zh_CN.UTF-8; do
    local filter="*"
    [ "$lang" = C ] && filter="-$NEEDS_CHINESE_ANSI"
    for program in "${programs[@]}"; do
      local name start output status
      name=$(basename "$program")
      start=$SECONDS
      output=$(LANG=$lang LC_ALL=$lang timeout 900 "${display[@]}" "$wine" "$program" --gtest_filter="$filter" \
        --gtest_brief=1 2>&1)
      status=$?
      local summary
      summary=$(echo "$output" | grep -E '^\[  PASSED  \]' | tail -n 1 | tr -s ' ')
      if [ $status -eq 0 ] && [ -n "$summary" ]; then
        echo "test-windows: ok   $name (LANG=$lang) $summary in $((SECONDS - start)) s"
      else
        echo "$output" | grep -v '^\s' | tail -n 40
        fail "$name (LANG=$lang) exit status $status"
      fi
    done
  done
}

# The native window: opened under Xvfb, drawn, saved as a picture and closed the normal way (which
# writes config.ini beside it). The picture must be the form's size and hold drawn text (many
# colours, the Chinese captions among them), not a blank sheet.
window_test() {
  local dir=$1 wine=$2
  local shots=$PWD/$dir/window-test
  local start=$SECONDS
  [ -f "$dir/bin/qmbench.exe" ] || { fail "$dir/bin/qmbench.exe is missing"; return; }
  rm -rf "$shots" && mkdir -p "$shots" && cp "$dir/bin/qmbench.exe" "$shots/"
  # The steps before use the same Wine folder: its server may still be shutting down, and a
  # program started meanwhile can end at once without a word. Wait for it, and give a start that
  # left nothing at all (no picture, no output) one more try.
  local attempt
  for attempt in 1 2; do
    timeout 60 /usr/lib/wine/wineserver -w 2>/dev/null || true
    (cd "$shots" && QMBENCH_SCREENSHOT=window.bmp timeout 120 \
      xvfb-run -a -s "-screen 0 1280x800x24" "$wine" qmbench.exe >"$shots/output.txt" 2>&1)
    if [ -f "$shots/window.bmp" ] || [ -s "$shots/output.txt" ]; then break; fi
    echo "test-windows: qmbench.exe ended at once without a word (attempt $attempt)"
  done
  local verdict
  verdict=$(python3 - "$shots/window.bmp" <<'PY'
import struct, sys
try:
    data = open(sys.argv[1], 'rb').read()
except OSError:
    print('no picture'); sys.exit()
width, height = struct.unpack_from('<ii', data, 18)
offset = struct.unpack_from('<I', data, 10)[0]
stride = (width * 3 + 3) & ~3
colours = {data[offset + y * stride + x * 3: offset + y * stride + x * 3 + 3]
           for y in range(0, abs(height), 2) for x in range(0, width, 2)}
print('ok' if (width, abs(height)) == (1056, 631) and len(colours) > 8
      else 'picture %dx%d with %d colours' % (width, abs(height), len(colours)))
PY
)
  if [ "$verdict" = ok ] && grep -q '^IndustryType=medical' "$shots/config.ini" 2>/dev/null; then
    echo "test-windows: ok   qmbench.exe window drawn, saved and closed in $((SECONDS - start)) s"
  else
    fail "qmbench.exe window: $verdict; config.ini $( [ -f "$shots/config.ini" ] && echo written || echo missing)"
  fi
}

# qmbench-cli.exe: a console program that runs init and a call against the Windows reference
# service under Wine, with the exit statuses a script relies on.
cli_test() {
  local dir=$1 wine=$2 objdump=$3
  local cli=$dir/bin/qmbench-cli.exe
  local start=$SECONDS before=$failures
  [ -f "$cli" ] || { fail "$cli is missing"; return; }
  local headers
  headers=$("$objdump" -p "$cli")
  grep -q 'Subsystem.*Windows CUI' <<<"$headers" || fail "$cli is not a console program"
  local port=$((20000 + RANDOM % 20000))
  local address=http://127.0.0.1:$port
  "$wine" "$dir/reference/ComponentService.exe" --port $port --library-dir "$dir/reference" \
    >"$dir/cli-service.log" 2>&1 &
  local service=$!
  local tries=0
  until "$wine" "$cli" heartbeat --address $address >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -lt 30 ] || break
    sleep 1
  done
  local status
  QMBENCH_APPKEY=wine-key "$wine" "$cli" init --address $address --appid app-w >/dev/null 2>&1
  status=$?
  [ $status -eq 0 ] || fail "qmbench-cli.exe init exited $status"
  local reply
  reply=$(printf '{"billNo":"1"}' | QMBENCH_APPKEY=wine-key "$wine" "$cli" call --address $address \
    --appid app-w --method printElectBill --data - 2>&1)
  status=$?
  [ $status -eq 0 ] && grep -q '"billNo": "1"' <<<"$reply" || fail "qmbench-cli.exe call exited $status: $reply"
  printf '{}' | QMBENCH_APPKEY=other-key "$wine" "$cli" call --address $address --appid app-w \
    --method m --data - >/dev/null 2>&1
  status=$?
  [ $status -eq 1 ] || fail "qmbench-cli.exe call with another key exited $status, not 1"
  kill $service 2>/dev/null
  wait $service 2>/dev/null
  "$wine" "$cli" heartbeat --address $address >/dev/null 2>&1
  status=$?
  [ $status -eq 2 ] || fail "qmbench-cli.exe heartbeat without a service exited $status, not 2"
  # A file named in Chinese reaches the program by its UTF-16 name, whatever the code page.
  printf '{"a":1}' >"$dir/cli-数据.json"
  reply=$("$wine" "$cli" sign --appid a --noise n --data "$dir/cli-数据.json" 2>&1)
  grep -q '^appid=a&data=eyJhIjoxfQ==&noise=n&key=\*\*\*&' <<<"$reply" ||
    fail "qmbench-cli.exe sign over a file named in Chinese: $reply"
  # Standard input is read whole as bytes: a control character SUB (0x1A) does not end it.
  reply=$(printf 'ab\032cd' | "$wine" "$cli" md5 2>&1 | tr -d '\r')
  [ "$reply" = "$(printf 'ab\032cd' | md5sum | cut -c1-32 | tr a-f A-F)" ] ||
    fail "qmbench-cli.exe md5 of a text holding 0x1A: $reply"
  "$wine" "$cli" call --no-such-option >/dev/null 2>&1
  status=$?
  [ $status -eq 2 ] || fail "qmbench-cli.exe with a bad option exited $status, not 2"
  if [ $failures -eq $before ]; then
    echo "test-windows: ok   qmbench-cli.exe init, call, sign, md5 and exit statuses 0, 1, 2 in $((SECONDS - start)) s"
  fi
}

# The Linux bench calling the x86_64 Vantrel.dll through the Windows library host under wine64
# (the Linux program comes from ./test's build; the host and the DLL from build-win64).
wine_host_test() {
  local program=""
  for dir in build-test build-dev; do
    [ -x "$dir/tests/integration/LibraryHostWine" ] && { program=$dir/tests/integration/LibraryHostWine; break; }
  done
  if [ -z "$program" ]; then
    fail "LibraryHostWine is missing: build the Linux tests first (./test does)"
    return
  fi
  local start=$SECONDS output status summary
  output=$(timeout 600 "$program" --gtest_brief=1 2>&1)
  status=$?
  summary=$(echo "$output" | grep -E '^\[  PASSED  \]' | tail -n 1 | tr -s ' ')
  if [ $status -eq 0 ] && [ -n "$summary" ]; then
    echo "test-windows: ok   LibraryHostWine (Linux bench, Windows host under wine64) $summary in $((SECONDS - start)) s"
  else
    echo "$output" | tail -n 40
    fail "LibraryHostWine exit status $status"
  fi
}

total=$SECONDS
if [ -d build-win64 ]; then
  check_binaries build-win64 x86_64-w64-mingw32 pei-x86-64
  export WINEPREFIX=$here/build-win64/wine-prefix
  prepare_prefix /usr/lib/wine/wine64
  run_tests build-win64 /usr/lib/wine/wine64
  run_tests build-win64 /usr/lib/wine/wine64 tests/gui-win32
  wine_host_test
  window_test build-win64 /usr/lib/wine/wine64
  cli_test build-win64 /usr/lib/wine/wine64 x86_64-w64-mingw32-objdump
else
  fail "build-win64 is missing (scripts/build-windows.sh)"
fi

if [ -d build-win32 ]; then
  check_binaries build-win32 i686-w64-mingw32 pei-i386
  scripts/windows-probe-i386.sh
  probe=$?
  if [ $probe -eq 0 ] && [ -x /usr/lib/wine/wine ]; then
    export WINEPREFIX=$here/build-win32/wine-prefix WINEARCH=win32
    prepare_prefix /usr/lib/wine/wine
    run_tests build-win32 /usr/lib/wine/wine
  elif [ $probe -eq 0 ]; then
    echo "test-windows: i686 tests not run: this machine runs 32-bit code but wine32 is not installed (scripts/install-deps.sh)"
  else
    echo "test-windows: i686 tests not run: this machine cannot run 32-bit code (the kernel refuses i386 programs); the i686 build and its tests were compiled and linked and its exports checked; 32-bit Windows libraries called through the library host are untested here (such a call fails at once saying so)"
  fi
else
  fail "build-win32 is missing (scripts/build-windows.sh)"
fi

echo "test-windows: $failures failure(s) in $((SECONDS - total)) s"
[ $failures -eq 0 ]
