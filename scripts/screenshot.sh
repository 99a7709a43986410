#!/usr/bin/env bash
# Makes docs/screenshot.png: the Corvelle window, grown wider than its default size, with one download
# paused and one in progress. Runs the program on a virtual X display (Xvfb, no window manager) against
# the sample shares of the simulated share service on 127.0.0.1 (served slowly, so that the download is
# caught in progress): resolves the open and the protected sample share, starts both downloads, stops the
# first with 停止下载, and captures the window with xwd. With a second argument it also captures the
# settings dialog (Ctrl+,) there.
#   scripts/screenshot.sh [OUTPUT.png [SETTINGS.png]]
set -euo pipefail
cd "$(dirname "$0")/.."
output="${1:-docs/screenshot.png}"
settings_output="${2:-}"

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
Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
pids+=($!)
wait_for test -s "$workdir/display"
export DISPLAY=":$(head -n 1 "$workdir/display")"

# 128 KiB a second: the sample's megabyte takes eight seconds.
build/release/tools/share_service/corvelle-share-service --no-https --download-rate 131072 >"$workdir/service.out" 2>&1 &
pids+=($!)
wait_for grep -q '^origin ' "$workdir/service.out"
export CORVELLE_SERVICE_ORIGIN="$(sed -n 's/^origin //p' "$workdir/service.out" | head -n 1)"

# Settings and a list of its own: the download folder is known, so no folder chooser opens.
export XDG_CONFIG_HOME="$workdir/config"
export XDG_DATA_HOME="$workdir/data"
mkdir -p "$XDG_CONFIG_HOME/corvelle"
printf '[download]\nfolder=%s\nconnections=4\n' "$workdir/downloads" >"$XDG_CONFIG_HOME/corvelle/corvelle.ini"

build/release/src/app/corvelle >"$workdir/corvelle.log" 2>&1 &
pids+=($!)
wait_for xdotool search --onlyvisible --name '^Corvelle$' >"$workdir/window"
window="$(head -n 1 "$workdir/window")"

# Grown by 300 x 60 pixels: the list, the link box and the status line follow, the buttons keep right.
xdotool windowsize --sync "$window" 857 471
sleep 0.5
protected_share="$(sed -n 's/^share \(.*\) password .*/\1/p' "$workdir/service.out" | head -n 1)"
# Btn_parse now sits at 652,8; the resolution is local and takes milliseconds.
xdotool mousemove --window "$window" 700 24 click 1
sleep 1
# The protected sample: its link into Txt_url (72,8), its password into Txt_Pwd (72,40), then Parse.
xdotool mousemove --window "$window" 200 20 click 1 key ctrl+a type "$protected_share"
xdotool mousemove --window "$window" 110 52 click 1 type cv24
xdotool mousemove --window "$window" 700 24 click 1
sleep 1
# The rows of lst_Info (8,104; its header is about 20 pixels high, a row about 15): select both, start
# them with 下载 (the menu's second item): the first downloads, the second waits its turn. Then stop the
# second with 停止下载 (the fifth item shown: the aria2 item is hidden without an address, and the
# separator is skipped).
xdotool mousemove --window "$window" 60 131 click 1 keydown shift mousemove --window "$window" 60 146 click 1 keyup shift
sleep 0.3
xdotool click 3
sleep 0.5
xdotool key Down Down Return
sleep 1.5
xdotool mousemove --window "$window" 60 146 click 1
sleep 0.3
xdotool click 3
sleep 0.5
xdotool key Down Down Down Down Down Return
sleep 1.5
# The paused row stays selected; the running one shows its progress bar.
xdotool mousemove 0 0
sleep 0.5

mkdir -p "$(dirname "$output")"
xwd -id "$window" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$output"
echo "screenshot: wrote $output"

if [[ -n "$settings_output" ]]; then
  xdotool key --window "$window" ctrl+comma
  wait_for xdotool search --onlyvisible --name '^设置$' >"$workdir/settings"
  sleep 0.5
  xwd -id "$(head -n 1 "$workdir/settings")" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$settings_output"
  echo "screenshot: wrote $settings_output"
fi
