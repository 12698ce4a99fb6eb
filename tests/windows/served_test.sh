#!/usr/bin/env bash
# A Windows program in a folder with KivoSDK.dll and kivosim_connect.dll (no
# coredll.dll), run under wine with KIVO_SIM=tcp://127.0.0.1:PORT against a
# `kivo serve --tcp 127.0.0.1:0` of the native build. Loopback only.
#
#   served_test.sh moves KIVO FOLDER EMULATOR...  the motion example moves the
#       served card; kivo get reads its end point back
#   served_test.sh gone KIVO FOLDER EMULATOR...   the server stops between two
#       requests: the program ends with status 2 and the connector's reason
set -uo pipefail
mode=$1 kivo=$2 folder=$3
shift 3
emulator=("$@")
unset KIVO_SIM KIVO_SIM_TOKEN

work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

# The server says where it listens once it does: its lines come through a pipe.
exec 3< <(exec "$kivo" serve --socket "$work/sim.sock" --module 6546 --tcp 127.0.0.1:0 2>&1)
server=$!
address=""
while IFS= read -r -t 60 -u 3 line; do
  echo "serve: $line"
  case "$line" in
    *"over TCP: export KIVO_SIM="*) address="${line#*KIVO_SIM=}"; break ;;
  esac
done
[[ "$address" =~ ^tcp://127\.0\.0\.1:[1-9][0-9]*$ ]] || fail "kivo serve gave no TCP address"

case "$mode" in
moves)
  out="$(KIVO_SIM="$address" timeout 120 "${emulator[@]}" "$folder/example_controller_motion.exe" 2>"$work/err")"
  status=$?
  echo "$out"
  cat "$work/err" >&2
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
  [[ "$out" == *"circle done"* ]] || fail "the program did not finish its moves"
  got="$(timeout 60 "$kivo" get --connect "$address" motion.x.position)" || fail "kivo get failed"
  [ "$got" = "motion.x.position = 5000 pulses" ] || fail "the end point read back is '$got'"
  ;;
gone)
  mkfifo "$work/in" "$work/out"
  KIVO_SIM="$address" timeout 120 "${emulator[@]}" "$folder/windows_served_gone.exe" \
    <"$work/in" >"$work/out" 2>"$work/err" &
  program=$!
  exec 4>"$work/in" 5<"$work/out"
  IFS= read -r -t 60 -u 5 line || fail "the program's first request got no answer"
  echo "program: $line"
  [[ "$line" == "module type in slot 1: "[1-9]* ]] || fail "the first request was not served"
  kill "$server"
  wait "$server" 2>/dev/null
  server=""
  echo >&4
  wait "$program"
  status=$?
  cat "$work/err" >&2
  while IFS= read -r -t 5 -u 5 line; do echo "program: $line"; done
  [ "$status" -eq 2 ] || fail "the program ended with status $status, not 2"
  grep -qx "kivosim_connect: the simulator served at $address has gone" "$work/err" ||
    fail "the program did not say that the server had gone"
  ;;
*) fail "mode $mode" ;;
esac
echo "passed"
