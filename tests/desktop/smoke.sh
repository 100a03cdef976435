#!/usr/bin/env bash
# Desktop smoke test: the real window under Xvfb. Checks that the page loads and answers a command,
# that the page's local storage survives a restart, that a second launch hands over and exits 0
# leaving one window, and that the window's close request ends the program with 0 through the page
# (window-close-requested -> quit_app), and that files dropped from the desktop are taken as local
# paths, not opened as a page. Uses throw-away HOME and XDG directories.
set -euo pipefail
self=$(readlink -f "$0")
cd "$(dirname "$self")/../.."
root=$PWD
exe=${BRISQUEL_EXE:-$root/build/brisquel}

if [[ -z ${BRISQUEL_SMOKE_IN_XVFB:-} ]]; then
  exec env BRISQUEL_SMOKE_IN_XVFB=1 "$root/scripts/in-xvfb" 1280x800 "$self" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/brisquel-smoke.XXXXXX")
pids=()
# Each program runs in its own process group (setsid), so its web processes go with it.
cleanup() {
  local p i
  for p in "${pids[@]}"; do kill -KILL -- "-$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do
    for ((i = 0; i < 50; i++)); do
      kill -0 -- "-$p" 2>/dev/null || break
      sleep 0.1
    done
  done
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

mkdir -p "$work/home" "$work/config" "$work/tmp"
mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
unset SSH_AUTH_SOCK WAYLAND_DISPLAY

fail() {
  echo "desktop smoke: FAILED: $*" >&2
  local f
  for f in "$work"/*.err; do
    [[ -e $f ]] || continue
    echo "--- $(basename "$f")" >&2
    tail -n 40 "$f" >&2
  done
  exit 1
}

cc -o "$work/wm_delete" "$root/tests/desktop/wm_delete.c" -lX11 || fail "cannot build wm_delete"
cc -o "$work/xdnd_drop" "$root/tests/desktop/xdnd_drop.c" -lX11 || fail "cannot build xdnd_drop"

# start NAME: starts the window in the background; its stderr goes to $work/NAME.err.
start() {
  : >"$work/$1.err"
  setsid "$exe" >"$work/$1.out" 2>>"$work/$1.err" &
  pid=$!
  pids+=("$pid")
}

# wait_for_line NAME PATTERN SECONDS: waits until the program's stderr has a line matching PATTERN.
wait_for_line() {
  local deadline=$((SECONDS + $3))
  until grep -qE -- "$2" "$work/$1.err"; do
    kill -0 "$pid" 2>/dev/null || fail "$1: the program ended before logging /$2/"
    ((SECONDS < deadline)) || fail "$1: no line /$2/ within $3 s"
    sleep 0.2
  done
}

# wait_for_exit SECONDS: waits for $pid and sets $rc; fails when it is still running after SECONDS.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "the program did not end within $1 s"
    sleep 0.2
  done
  rc=0
  wait "$pid" || rc=$?
}

visible_windows() { xdotool search --onlyvisible --name '^Brisquel$' 2>/dev/null || true; }

started='\[frontend\] \[App\] Brisquel [^ ]+ started; previous start: '

echo "desktop smoke: first start"
start first
wait_for_line first "${started}none\$" 90
windows=$(visible_windows)
[[ $(wc -w <<<"$windows") -eq 1 ]] || fail "expected one window, found: ${windows:-none}"
first_pid=$pid

echo "desktop smoke: second launch hands over"
rc=0
timeout 30 "$exe" >"$work/second.out" 2>"$work/second.err" || rc=$?
[[ $rc -eq 0 ]] || fail "the second launch ended with $rc"
grep -q 'another copy is running' "$work/second.err" || fail "the second launch did not hand over"
kill -0 "$first_pid" 2>/dev/null || fail "the first instance ended when the second was launched"
windows=$(visible_windows)
[[ $(wc -w <<<"$windows") -eq 1 ]] || fail "expected one window after the second launch, found: ${windows:-none}"

echo "desktop smoke: the close request ends the program through the page"
"$work/wm_delete" "$windows" || fail "cannot send the close request"
wait_for_exit 20
[[ $rc -eq 0 ]] || fail "the program ended with $rc after the close request"

echo "desktop smoke: local storage survives a restart"
start again
wait_for_line again "${started}[0-9]{4}-" 90
windows=$(visible_windows)
[[ $(wc -w <<<"$windows") -eq 1 ]] || fail "expected one window after the restart, found: ${windows:-none}"

# Last, since a drag leaves GTK's small helper window behind, which the window count would see.
echo "desktop smoke: files dropped from the desktop reach the page as local paths"
"$work/xdnd_drop" "$windows" $'file:///tmp/a%20b.txt\r\nhttp://example.com/x\r\nfile://elsewhere/etc/passwd\r\nfile:///tmp/c\r\n' ||
  fail "the drop was not taken"
wait_for_line again '^\[window\] 2 local files dropped$' 20
"$work/wm_delete" "$windows" || fail "cannot send the close request"
wait_for_exit 20
[[ $rc -eq 0 ]] || fail "the restarted program ended with $rc after the close request"

echo "desktop smoke: passed"
