#!/usr/bin/env bash
# Makes docs/screenshot.png: the Corvelle window downloading a resolved share. Runs the program on a
# virtual X display (Xvfb, no window manager) against the sample shares of the simulated share service on
# 127.0.0.1 (served slowly, so that the download is caught in progress), presses Parse on the pre-filled
# sample link, chooses 下载 in the row's menu, and captures the window with xwd.
#   scripts/screenshot.sh [OUTPUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-docs/screenshot.png}"

bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target corvelle corvelle-share-service

workdir="$(mktemp -d)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$workdir"
}
trap cleanup EXIT

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  echo "screenshot: gave up waiting for: $*" >&2
  return 1
}

# Xvfb picks a free display number and writes it to the given descriptor once it accepts clients.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
pids+=($!)
wait_for test -s "$workdir/display"
export DISPLAY=":$(head -n 1 "$workdir/display")"

# 128 KiB a second: the sample's megabyte takes eight seconds.
build/release/tools/share_service/corvelle-share-service --no-https --download-rate 131072 >"$workdir/service.out" 2>&1 &
pids+=($!)
wait_for grep -q '^origin ' "$workdir/service.out"
export CORVELLE_SERVICE_ORIGIN="$(sed -n 's/^origin //p' "$workdir/service.out" | head -n 1)"

# Settings of its own: the download folder is known, so no folder chooser opens.
export XDG_CONFIG_HOME="$workdir/config"
mkdir -p "$XDG_CONFIG_HOME/corvelle"
printf '[download]\nfolder=%s\nconnections=4\n' "$workdir/downloads" >"$XDG_CONFIG_HOME/corvelle/corvelle.ini"

build/release/src/app/corvelle >"$workdir/corvelle.log" 2>&1 &
pids+=($!)
wait_for xdotool search --onlyvisible --name '^Corvelle$' >"$workdir/window"
window="$(head -n 1 "$workdir/window")"

# Btn_parse sits at 352,8 and is 96 x 32; the resolution is local and takes milliseconds.
xdotool mousemove --window "$window" 400 24 click 1
sleep 1
# The first row of lst_Info (8,104; its header is about 25 pixels high): select it, open its menu and
# choose its second item, 下载.
xdotool mousemove --window "$window" 60 138 click 1
sleep 0.3
xdotool click 3
sleep 0.5
xdotool key Down Down Return
# A few seconds into the eight the download takes. A click into the list's horizontal scroll bar, right
# of its handle, pages the list to its end, where the download column is.
sleep 2
xdotool mousemove --window "$window" 490 367 click 1
sleep 1
xdotool mousemove 0 0
sleep 0.3

mkdir -p "$(dirname "$output")"
xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$output"
echo "screenshot: wrote $output"
