# What the desktop tests share; sourced after each has set `name` (its label in messages) and `self`.
# Runs the test again inside Xvfb unless it already is, makes throw-away HOME and XDG directories
# under $work, and offers `die`, `until_logged` and `shot`. The test starts the program as
# `setsid "$exe" ... &` and stores its pid in `group`; everything in that group is killed at the end.
root=$(cd "$(dirname "$self")/../.." && pwd)
exe=${BRISQUEL_EXE:-$root/build/brisquel}
[[ -n ${BRISQUEL_DESKTOP_IN_XVFB:-} ]] || exec env BRISQUEL_DESKTOP_IN_XVFB=1 "$root/scripts/in-xvfb" 1280x800 "$self" "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/brisquel-desktop.XXXXXX")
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
  echo "$name: FAILED: $*" >&2
  tail -n 40 "$work/err" >&2 || true
  exit 1
}
# until_logged PATTERN SECONDS: polls the program's stderr five times a second.
until_logged() {
  local tries=$(($2 * 5))
  while ! grep -qsE -- "$1" "$work/err"; do
    ((tries-- > 0)) && kill -0 "$group" 2>/dev/null || die "no line /$1/ within $2 s, or the program ended"
    sleep 0.2
  done
}
# shot NAME: a picture of the screen, kept in frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
shot() {
  local shots=${BRISQUEL_ARTIFACTS:-$root/frontend/test-results/desktop}
  mkdir -p "$shots"
  xwd -root -silent >"$work/screen.xwd" && python3 "$root/tests/desktop/xwd_to_png.py" "$work/screen.xwd" "$shots/$1.png" ||
    echo "$name: no screenshot (xwd failed)" >&2
}

mkdir -p "$work/home" "$work/config/brisquel" "$work/tmp"
mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
export XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache
unset SSH_AUTH_SOCK WAYLAND_DISPLAY

# restore_session PROMPT SESSION_JSON: settings with "restore on startup", bash's prompt, the session.
restore_session() {
  printf '%s\n' "PS1='$1'" >"$work/home/.bashrc"
  cat >"$work/config/brisquel/settings.json" <<'JSON'
{"restore_on_startup":true,"theme_color_text":"#ffffff","theme_color_bg":"#444444","theme_color_hover":"#e0e0ff",
 "theme_color_hover_text":"#242454","theme_color_border":"#888888","theme_color_highlight":"#8888ff",
 "theme_color_terminal_bg":"#1e1e1e","theme_color_terminal_fg":"#f4f4f4","theme_color_terminal_hit":"#f4f4f4",
 "font_size":16,"font_family":"monospace","ignore_scrollback_clear":true,"replace_rules":[]}
JSON
  printf '%s\n' "$2" >"$work/config/brisquel/session.json"
}

# start_window: starts the program, waits for the page, sets `window` and accepts the terms dialog
# by keyboard (language list, text, check box, button: check the box and press the button).
start_window() {
  setsid "$exe" >"$work/out" 2>"$work/err" &
  group=$!
  until_logged '\[frontend\] \[App\] Brisquel [^ ]+ started' 90
  window=$(xdotool search --onlyvisible --name '^Brisquel$' | head -n 1)
  [[ -n $window ]] || die "no window"
  xdotool windowfocus --sync "$window"
  for key in Tab Tab Tab space Tab Return; do
    xdotool key "$key"
    sleep 0.3
  done
}
