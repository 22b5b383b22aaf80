#!/usr/bin/env bash
# measure.sh BENCH [FOLDER]
# Lays out the hostile inputs of hostile_inputs_bench in FOLDER (a fresh
# temporary folder by default, removed at the end) and reads each in a run of
# its own under /usr/bin/time: the seconds it took, its peak memory, and that
# less the empty run's. A run that has not ended after 30 s is stopped and
# shown as such. The web look-ups go to the loopback test server's answer
# that never ends. A run whose set-up failed (status 3), that ended with any
# other status than 0 (a reader that crashed, a tool that is missing) or
# whose time could not be read shows why and no figures, and the script
# then ends with status 1.
set -euo pipefail
bench=$(realpath "$1")
folder=${2:-}
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"; [ -n "${server:-}" ] && kill "$server" 2>/dev/null' EXIT
else
    trap '[ -n "${server:-}" ] && kill "$server" 2>/dev/null' EXIT
fi
here=$(dirname "$(realpath "$0")")
"$bench" make "$folder" || { echo "the inputs were not laid out in $folder" >&2; exit 1; }
rm -rf "$folder/server" && mkdir -p "$folder/server"
# The server serves until its standard input closes: with this script.
exec {hold}> >(exec python3 "$here/../../tools/cloudsim/status_server.py" "$folder/server")
server=$!
for _ in $(seq 100); do [ -f "$folder/server/port.txt" ] && break; sleep 0.1; done
[ -f "$folder/server/port.txt" ] || { echo "the test server did not start in 10 s" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$folder/server/port.txt")/endless"

echo "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) cores," \
    "load $(cut -d' ' -f1-3 /proc/loadavg)"
baseline=
failed=0
printf '%-16s %8s %12s %12s  %s\n' input seconds "peak KiB" "over empty" "what the reader said"
for kind in empty lite_side_piece four_tracks two_gib_sample free_boxes fragmented fifo_mp4 fifo_h264 \
    fifo_rec_info false_header endless_answer; do
    status=0
    rm -f "$folder/time.txt"
    /usr/bin/time -f '%e %M' -o "$folder/time.txt" timeout 30 "$bench" read "$kind" "$folder" "$url" \
        >"$folder/said.txt" 2>&1 || status=$?
    said=$(tr '\n' ' ' <"$folder/said.txt")
    # The last line: a run that failed has a line of its own in front.
    seconds= peak=
    [ -s "$folder/time.txt" ] && read -r seconds peak < <(tail -n 1 "$folder/time.txt") || true
    why=
    case $status in
    0 | 124) [[ "$seconds" =~ ^[0-9.]+$ && "$peak" =~ ^[0-9]+$ ]] || why="its time could not be read" ;;
    3) why="set-up failed" ;;
    *) why="ended with status $status" ;;
    esac
    if [ -n "$why" ]; then
        printf '%-16s %8s %12s %12s  %s\n' "$kind" - - - "($why) $said"
        failed=1
        continue
    fi
    [ "$status" -eq 124 ] && said="(stopped after 30 s) $said"
    [ "$kind" = empty ] && baseline=$peak
    over=-
    [ -n "$baseline" ] && over=$((peak - baseline))
    printf '%-16s %8s %12s %12s  %s\n' "$kind" "$seconds" "$peak" "$over" "$said"
done
exit "$failed"
