#!/usr/bin/env bash
# The program's command line, as a user meets it: --help and --version print and end, any other
# argument is a usage error (status 2); none of them needs a terminal or makes a file set.
# Usage: command_line_check.sh path/to/rollbook
set -euo pipefail
rollbook="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
fail() { echo "command_line_check: $*" >&2; exit 1; }

out="$("$rollbook" --help </dev/null)" || fail "--help: status $?"
[[ "$out" == Usage:* ]] || fail "--help printed: $out"
out="$("$rollbook" --version </dev/null)" || fail "--version: status $?"
[[ "$out" =~ ^rollbook\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $out"
for arg in -h --helpme x; do
  status=0
  "$rollbook" "$arg" </dev/null >"$dir/out" 2>"$dir/err" || status=$?
  [ "$status" -eq 2 ] || fail "$arg: status $status, not 2"
  [ ! -s "$dir/out" ] || fail "$arg: wrote on standard output"
  grep -q '^Usage: rollbook' "$dir/err" || fail "$arg: no usage message"
done
rm -f "$dir/out" "$dir/err"
[ -z "$(ls -A "$dir")" ] || fail "files were made: $(ls -A "$dir")"
