#!/usr/bin/env bash
# The main window's size memory under Xvfb on a 1920x1080 screen: without window-size.json the
# window opens at 80 % of the monitor (1536x864); a resize is written to the file; the next start
# opens at the stored size. Uses throw-away HOME and XDG directories.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/../.."
root=$PWD
exe=${BRISQUEL_EXE:-$root/build/brisquel}

if [[ -z ${BRISQUEL_WINDOW_SIZE_IN_XVFB:-} ]]; then
  exec env BRISQUEL_WINDOW_SIZE_IN_XVFB=1 "$root/scripts/in-xvfb" 1920x1080 "$self" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brisquel-window-size.XXXXXX")
pid=
stop() {
  [[ -n $pid ]] || return 0
  kill -TERM -- "-$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do kill -0 -- "-$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}
cleanup() { stop; rm -rf "$work" 2>/dev/null || true; }
trap cleanup EXIT

mkdir -p "$work/home" "$work/config" "$work/tmp"
mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
unset SSH_AUTH_SOCK WAYLAND_DISPLAY
size_file=$XDG_CONFIG_HOME/brisquel/window-size.json

fail() {
  echo "desktop window size: FAILED: $*" >&2
  tail -n 30 "$work/err" >&2 || true
  exit 1
}

# start: the window in its own process group; sets $wid once it is visible.
start() {
  setsid "$exe" >"$work/out" 2>"$work/err" &
  pid=$!
  wid=
  for ((i = 0; i < 150; i++)); do
    wid=$(xdotool search --onlyvisible --name '^Brisquel$' 2>/dev/null | head -n 1 || true)
    [[ -n $wid ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window showed"
    sleep 0.2
  done
  fail "no window within 30 s"
}

geometry() { xdotool getwindowgeometry "$wid" | sed -n 's/.*Geometry: *//p'; }

expect_geometry() {
  local got
  for ((i = 0; i < 25; i++)); do
    got=$(geometry)
    [[ $got == "$1" ]] && return 0
    sleep 0.2
  done
  fail "window is $got, expected $1 ($2)"
}

start
expect_geometry 1536x864 "80 % of 1920x1080 without a stored size"

xdotool windowsize "$wid" 1000 700
for ((i = 0; i < 50; i++)); do
  [[ -f $size_file && $(cat "$size_file") == '{"width":1000,"height":700}' ]] && break
  sleep 0.1
done
[[ $(cat "$size_file" 2>/dev/null) == '{"width":1000,"height":700}' ]] || fail "resize not stored: $(cat "$size_file" 2>/dev/null)"
[[ $(stat -c %a "$size_file") == 600 ]] || fail "window-size.json is not private"
stop

start
expect_geometry 1000x700 "the stored size"
stop

printf '{"width":1921,"height":700}' >"$size_file"
start
expect_geometry 1536x864 "a stored size larger than the monitor"
stop
echo "desktop window size: passed"
