#!/usr/bin/env bash
# Desktop test of a terminal pane in the real window under Xvfb: with "restore on startup" and a saved
# session of one connected bash pane, accepting the terms (by keyboard) brings the pane back, its view
# is created, bash starts in it and shows its prompt. Uses throw-away HOME and XDG directories; a
# screenshot of the window is kept in frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
root=$(cd "$(dirname "$self")/../.." && pwd)
exe=${BRISQUEL_EXE:-$root/build/brisquel}
[[ -n ${BRISQUEL_PANE_IN_XVFB:-} ]] || exec env BRISQUEL_PANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$self" "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/brisquel-pane.XXXXXX")
group=
finish() {
  if [[ -n $group ]]; then
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
  fi
  rm -rf "$work" 2>/dev/null || true
}
trap finish EXIT
die() {
  echo "terminal pane: FAILED: $*" >&2
  tail -n 40 "$work/err" >&2 || true
  exit 1
}
# until_logged PATTERN SECONDS: polls the program's stderr five times a second.
until_logged() {
  local tries=$(($2 * 5))
  while ! grep -qE -- "$1" "$work/err"; do
    ((tries-- > 0)) && kill -0 "$group" 2>/dev/null || die "no line /$1/ within $2 s, or the program ended"
    sleep 0.2
  done
}

mkdir -p "$work/home" "$work/config/brisquel" "$work/tmp"
mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
unset SSH_AUTH_SOCK WAYLAND_DISPLAY
printf '%s\n' "PS1='pane-ok> '" >"$work/home/.bashrc"
cat >"$work/config/brisquel/settings.json" <<'JSON'
{"restore_on_startup":true,"theme_color_text":"#ffffff","theme_color_bg":"#444444","theme_color_hover":"#e0e0ff",
 "theme_color_hover_text":"#242454","theme_color_border":"#888888","theme_color_highlight":"#8888ff",
 "theme_color_terminal_bg":"#1e1e1e","theme_color_terminal_fg":"#f4f4f4","theme_color_terminal_hit":"#f4f4f4",
 "font_size":16,"font_family":"monospace","ignore_scrollback_clear":true,"replace_rules":[]}
JSON
cat >"$work/config/brisquel/session.json" <<'JSON'
{"panes":[{"id":0,"host":"","shellType":"bash","name":"bash","baseName":"bash","serializedContent":"","wasConnected":true}],
 "gridConfig":{"pane_ids":[0],"rows":1,"cols":1},"layoutMode":"tab","activePaneId":0}
JSON

setsid "$exe" >"$work/out" 2>"$work/err" &
group=$!
until_logged '\[frontend\] \[App\] Brisquel [^ ]+ started' 90
window=$(xdotool search --onlyvisible --name '^Brisquel$' | head -n 1)
[[ -n $window ]] || die "no window"
# The terms dialog: language list, text, check box, button. Check the box and press the button.
xdotool windowfocus --sync "$window"
for key in Tab Tab Tab space Tab Return; do
  xdotool key "$key"
  sleep 0.3
done
until_logged '\[App\] Session restored: 1 panes' 30
until_logged '\[App\] Terminal 0 restored: bash autoConnect=true' 30
until_logged '\[App\] Pane status event: pane 0 -> Connected' 30
log=$(find "$work" -name 'brisquel-pane-0.log' -print -quit)
[[ -n $log ]] || die "the pane has no log"
end=$((SECONDS + 20))
until grep -q 'pane-ok> ' "$log"; do
  ((SECONDS < end)) || die "bash printed no prompt into the pane"
  sleep 0.2
done
# A picture of the window for the record (the screen shows what the page drew by now).
shots=${BRISQUEL_ARTIFACTS:-$root/frontend/test-results/desktop}
mkdir -p "$shots"
sleep 1
xwd -root -silent >"$work/screen.xwd" && python3 "$root/tests/desktop/xwd_to_png.py" "$work/screen.xwd" "$shots/terminal-pane.png" ||
  echo "terminal pane: no screenshot (xwd failed)" >&2
echo "terminal pane: passed"
