#!/usr/bin/env bash
# Installs what is missing, builds, and opens the Corvelle window.
#   scripts/run.sh          against the simulated share service, started here on 127.0.0.1: no network
#                           needed; the window's pre-filled link resolves at the first press of Parse.
#                           Without a display, corvelle-resolve resolves and downloads the sample shares
#                           instead, so the program is seen working either way.
#   scripts/run.sh --real   against the real service
set -euo pipefail
cd "$(dirname "$0")/.."

real=0
case "${1:-}" in
  --real) real=1 ;;
  "") ;;
  *) echo "usage: scripts/run.sh [--real]" >&2; exit 2 ;;
esac

bash scripts/bootstrap.sh
cmake --preset release >/dev/null
cmake --build --preset release -j2 --target corvelle corvelle-resolve corvelle-share-service

headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  if ((real)); then
    echo "run: no display to open the window on; corvelle-resolve resolves links on the command line." >&2
    exit 1
  fi
  echo "run: no display to open the window on (scripts/screenshot.sh shows it on a virtual one)."
  echo "run: resolving and downloading the sample shares with corvelle-resolve instead."
fi

if ((real)); then
  unset CORVELLE_SERVICE_ORIGIN
  exec build/release/src/app/corvelle
fi

workdir="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT

# Plain HTTP on loopback: nothing to trust, nothing leaves the machine.
build/release/tools/share_service/corvelle-share-service --no-https >"$workdir/service.out" 2>&1 &
service_pid=$!
origin=""
for _ in $(seq 100); do
  origin="$(sed -n 's/^origin //p' "$workdir/service.out" | head -n 1)"
  [ -n "$origin" ] && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$origin" ]; then
  echo "run: the simulated share service did not start:" >&2
  cat "$workdir/service.out" >&2
  exit 1
fi

export CORVELLE_SERVICE_ORIGIN="$origin"

if ((headless)); then
  # The open share, the one protected by a password and the one of folders; the captcha share wants a
  # person to read a picture, so it is left to the window.
  downloads="$workdir/downloads"
  status=0
  while read -r link rest; do
    case "$rest" in
      *captcha*) continue ;;
      password\ *) password=(--password "${rest#password }") ;;
      *) password=() ;;
    esac
    echo
    echo "\$ corvelle-resolve ${password[*]:+${password[*]} }--download DIR $link"
    build/release/tools/resolve/corvelle-resolve "${password[@]}" --download "$downloads" "$link" || status=1
  done < <(sed -n 's/^share //p' "$workdir/service.out")
  echo
  echo "Saved in $downloads (removed again when this script ends):"
  ls -lR "$downloads"
  exit "$status"
fi

echo "Simulated share service at $origin. Its sample shares (the first one is already in the window):"
sed -n 's/^share /  /p' "$workdir/service.out"
echo "The captcha share shows its captcha as a picture; type the four characters you read there."

build/release/src/app/corvelle
