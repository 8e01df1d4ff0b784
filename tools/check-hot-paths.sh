#!/usr/bin/env bash
# Reads the machine code of a built library and fails if a typed call's common path has
# lost its shape: the body of each of the twenty typed exports (its growth path lies
# apart, in the compiler's .cold part) must set up no stack frame, call nothing, and store
# no value byte by byte or in 16-bit pieces; the 8- and 16-bit writes store their one
# narrow value, and every write may store the terminator's zero byte. An export that is an
# indirect function (the dynamic table's type i: those that round, which the dynamic linker
# binds at load to a body per rounding kernel) is checked in each of its bodies, named
# <export>_<kernel>. Each body reaches its return within its first 128 bytes but the
# portable body of buffer_write_float32, whose rounding in integer code cannot fit: the
# exports start at a cache line, and on the AVX-512 machine of docs/performance.md a common
# path that runs into a third line costs a cycle more, 1.14 times the reference instead of
# 1.00 (necessary, not sufficient: the layout inside the two lines counts too, which only
# the benchmark tells). md5_readstring, and
# every function of the library it calls, copies its text into the block without calling
# memcpy or memmove, and buffer_read_data's short reads call nothing. x86-64 ELF for these;
# on 32-bit x86 (ELF or PE) each typed export instead must use the x87 unit only to load its
# double result for the return (fldl), so that every result is a true double, computed in
# SSE2 whatever the host's x87 precision.
# Anything else is skipped.
#   tools/check-hot-paths.sh LIBRARY [OBJDUMP]
# Exit status 77 means skipped, as ctest's SKIP_RETURN_CODE expects.
set -euo pipefail
library=$1
objdump=${2:-objdump}

format=$("$objdump" -f "$library" | sed -n 's/.*file format //p')
case $format in
  elf64-x86-64) mode=hot ;;
  elf32-i386 | pei-i386) mode=x87 ;;
  *)
    echo "skipped: the hot-path check reads x86 code, and $library is $format"
    exit 77
    ;;
esac

code=$("$objdump" -d --no-show-raw-insn "$library")
failed=0
body_of() {  # body_of <symbol>: its instructions, up to the blank line after them (a PE
            # file may name it with cdecl's underscore)
  awk -v start="<$1>:" '$2 == start || $2 == "<_" substr(start, 2) { on = 1; next }
                        on && NF == 0 { exit } on' <<<"$code"
}
not_found() {  # not_found <symbol>: fails the check for a function the library lacks
  echo "$1: not found in $library"
  failed=1
}
check() {  # check <export> <byte stores of a value allowed> <bytes to the return, at most>
  local body
  body=$(body_of "$1")
  [ -n "$body" ] || { not_found "$1"; return; }
  if [ "$mode" = x87 ]; then
    local x87
    x87=$(grep -E $'\tf[a-z0-9]+ ' <<<"$body" | grep -vE $'\tfldl ' || true)
    if [ -n "$x87" ]; then
      echo "$1: x87 instructions besides the load of the result:"
      echo "$x87"
      failed=1
    else
      echo "$1: the x87 unit only loads the result"
    fi
    return
  fi
  local frame calls narrow first ret span=0
  first=$(awk -F: 'NR == 1 { print $1; exit }' <<<"$body")
  ret=$(awk -F: '/\tret/ { print $1; exit }' <<<"$body")
  [ -z "$ret" ] || span=$((0x${ret// /} - 0x${first// /} + 1))
  frame=$(grep -cE $'\t(push|sub +\\$0x[0-9a-f]+,%rsp|enter)|\\(%rsp\\)' <<<"$body" || true)
  calls=$(grep -cE $'\tcall' <<<"$body" || true)
  narrow=$(grep -cE $'\tmov[bw]? +%([abcd][lh]|[sd]il|[bs]pl|r[0-9]+[bw]|[abcd]x|[sd]i|[bs]p),[^,]*\\(' \
    <<<"$body" || true)
  if [ "$frame" -ne 0 ] || [ "$calls" -ne 0 ] || [ "$narrow" -gt "$2" ] ||
    [ "$span" -eq 0 ] || [ "$span" -gt "$3" ]; then
    echo "$1: $frame stack-frame instructions, $calls calls, $narrow narrow value stores" \
      "(at most $2 allowed), $span bytes to the return (at most $3):"
    echo "$body"
    failed=1
  else
    echo "$1: no stack frame, no call, $narrow narrow value stores, $span bytes to the return"
  fi
}

# A short feed's copy costs less than a call to memcpy through the import table.
check_no_memcpy() {  # check_no_memcpy <export>
  local body callees copies=0
  body=$(body_of "$1")
  [ -n "$body" ] || { not_found "$1"; return; }
  callees=$(sed -n 's/.*\tcall .*<\([^>@+]*\)>$/\1/p' <<<"$body" | sort -u)
  for callee in "$1" $callees; do
    if grep -qE $'\t(call|jmp) .*<(memcpy|memmove)@plt>' <<<"$(body_of "$callee")"; then
      echo "$1: $callee calls memcpy or memmove"
      copies=1
    fi
  done
  if [ "$copies" -ne 0 ]; then
    failed=1
  else
    echo "$1: no call to memcpy or memmove, in it or in the functions it calls (${callees:-none})"
  fi
}
# A short read of data into the block the result text holds (a binding reading a number's
# bytes) copies them itself and calls nothing: the export's one call is to the path that
# sizes the text anew, and it saves no register for that path's sake.
check_short_data_read() {
  local body calls
  body=$(body_of buffer_read_data)
  [ -n "$body" ] || { not_found buffer_read_data; return; }
  calls=$(grep -E $'\t(call|jmp) .*<[^>]*(@plt|_ZN)' <<<"$body" | grep -v 'read_into_resized_result' || true)
  if [ -n "$calls" ] || grep -qE $'\tpush' <<<"$body"; then
    echo "buffer_read_data: a short read calls or saves more than it needs:"
    echo "$body"
    failed=1
  else
    echo "buffer_read_data: no call but to the path that sizes the text anew, no register saved"
  fi
}
if [ "$mode" = hot ]; then
  check_no_memcpy md5_readstring
  check_short_data_read
fi

# The typed exports, by name from the export list, each by its body or, for an indirect
# function, by its bodies.
list="$(dirname "$0")/../include/bufkit_exports.inc"
names=$(sed -n 's/^BUFKIT_X(\(buffer_\(read\|write\)_\(u\?int\|float\)[0-9]*\),.*/\1/p' "$list")
[ "$(wc -w <<<"$names")" -eq 20 ] || { echo "expected 20 typed exports in $list"; exit 1; }
indirect=""
if [ "$mode" = hot ]; then
  indirect=$("${objdump%objdump}nm" -D --defined-only "$library" | awk '$2 == "i" { print $3 }')
fi
for name in $names; do
  bodies=$name
  if grep -qx "$name" <<<"$indirect"; then
    bodies=$(sed -n "s/^[0-9a-f]* <\(${name}_[a-z0-9]*\)>:\$/\1/p" <<<"$code")
    [ -n "$bodies" ] || { echo "$name: an indirect function with no body ${name}_<kernel>"; failed=1; }
  fi
  for body in $bodies; do
    case $body in
      buffer_write_*int8 | buffer_write_*int16) check "$body" 1 128 ;;
      buffer_write_float32 | buffer_write_float32_portable) check "$body" 0 256 ;;
      *) check "$body" 0 128 ;;
    esac
  done
done
exit "$failed"
