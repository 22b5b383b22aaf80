#!/usr/bin/env bash
# fails_loudly.sh TOOL REASON BENCH [ARGUMENT...]
# Runs BENCH with a TOOL that always fails first on the PATH (a stand-in in
# a temporary folder of its own), and passes when the bench ends with a
# status of its own other than 0 (not a crash), says REASON (an extended
# regular expression) on its error output and prints no figure: no line of
# its standard output shows a time.
set -uo pipefail
tool=$1
reason=$2
shift 2
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
printf '#!/bin/sh\necho "%s stand-in: fails on purpose" >&2\nexit 1\n' "$tool" >"$folder/$tool"
chmod +x "$folder/$tool"

status=0
PATH="$folder:$PATH" "$@" >"$folder/out.txt" 2>"$folder/err.txt" || status=$?
failed=0
if [ "$status" -eq 0 ] || [ "$status" -ge 128 ]; then
    echo "the bench ended with status $status, not a failure of its own" >&2
    failed=1
fi
if ! grep -Eq -- "$reason" "$folder/err.txt"; then
    echo "the bench did not say why: no \"$reason\" on its error output" >&2
    failed=1
fi
if grep -Eq '[0-9] +(ns|us|ms|s)( |$)' "$folder/out.txt"; then
    echo "the bench printed a figure" >&2
    failed=1
fi
if [ "$failed" -ne 0 ]; then
    echo "--- its standard output:" >&2
    cat "$folder/out.txt" >&2
    echo "--- its error output:" >&2
    cat "$folder/err.txt" >&2
fi
exit "$failed"
