#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit x86 code, 1 when the kernel refuses it, 2 when it cannot
# tell (the probe does not assemble). Whether wine32 installs says nothing: on some kernels it
# installs and then fails with "Exec format error", so a tiny i386 program is run instead.
set -uo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/probe.s" <<'ASM'
.globl _start
_start:
  movl $1, %eax
  movl $0, %ebx
  int $0x80
ASM
as --32 "$dir/probe.s" -o "$dir/probe.o" 2>/dev/null && ld -m elf_i386 "$dir/probe.o" -o "$dir/probe" 2>/dev/null || exit 2
"$dir/probe" 2>/dev/null && exit 0
exit 1
