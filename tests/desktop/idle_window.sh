#!/usr/bin/env bash
# Desktop test of an idle window under Xvfb: with four bash panes restored and the settings dialog
# standing open, the web process stays under a fifth of one core over ten seconds (measured from
# /proc). On Xvfb the GL renderer is a software one, so the window must have turned accelerated
# compositing off. Prints the web process's resident memory with the four idle panes. Then the
# dialog's language list, opened, must show its items readably (contrast from the pixels). Uses throw-away
# HOME and XDG directories; a screenshot is kept in frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
name="idle window"
source "$(dirname "$self")/lib/window_test.sh"
pane() { printf '{"id":%d,"host":"","shellType":"bash","name":"bash %d","baseName":"bash","serializedContent":"","wasConnected":true}' "$1" "$1"; }
restore_session 'idle> ' "{\"panes\":[$(pane 0),$(pane 1),$(pane 2),$(pane 3)],
 \"gridConfig\":{\"pane_ids\":[0,1,2,3],\"rows\":2,\"cols\":2},\"layoutMode\":\"grid\",\"activePaneId\":0}"
start_window
grep -q '\[window\] software GL renderer' "$work/err" ||
  die "Xvfb gives a software GL renderer, but the window did not turn accelerated compositing off"
until_logged '\[App\] Session restored: 4 panes' 30
for p in 0 1 2 3; do until_logged "\\[App\\] Pane status event: pane $p -> Connected" 30; done

# The web process: the WebKitWebProcess below our program (the sandbox may put a launcher between).
web=$(python3 - "$group" <<'PY'
import os, sys
top = int(sys.argv[1])
parent = {}
for d in os.listdir('/proc'):
    if d.isdigit():
        try:
            parent[int(d)] = int(open(f'/proc/{d}/stat').read().rsplit(')', 1)[1].split()[1])
        except OSError:
            pass
def below(pid):
    while pid > 1:
        if pid == top:
            return True
        pid = parent.get(pid, 0)
    return False
for pid in parent:
    try:
        if below(pid) and open(f'/proc/{pid}/comm').read().strip().startswith('WebKitWebProc'):
            print(pid)
            break
    except OSError:
        pass
PY
)
[[ -n $web ]] || die "no web process below the program"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$web/status"; }
cpu_ticks() { awk '{sub(/.*\) /, ""); print $12 + $13}' "/proc/$web/stat"; }
dump() { xwd -id "$window" -silent >"$work/$1.xwd" || die "cannot dump the window"; }
# Share of the window's pixels that differ between two dumps.
changed() {
  python3 - "$root/tests/desktop" "$work/$1.xwd" "$work/$2.xwd" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from xwd_to_png import read_xwd
(w, h, a), (_, _, b) = (read_xwd(open(p, 'rb').read()) for p in sys.argv[2:4])
row = 1 + 3 * w
diff = sum(1 for y in range(h) for x in range(w) if a[y * row + 1 + 3 * x : y * row + 4 + 3 * x] != b[y * row + 1 + 3 * x : y * row + 4 + 3 * x])
print(f"{diff / (w * h):.3f}")
PY
}

# The startup check reports the missing ssh-agent in a dialog whose OK button has the focus.
xdotool key Return
eval "$(xdotool getwindowgeometry --shell "$window")"
dump before
# The settings button is the toolbar's last, at the bottom of its column on the left.
xdotool mousemove --window "$window" 15 $((HEIGHT - 19)) click 1
opened=
for _ in $(seq 50); do
  dump after
  share=$(changed before after)
  if awk -v s="$share" 'BEGIN { exit !(s > 0.05) }'; then opened=1; break; fi
  sleep 0.2
done
[[ -n $opened ]] || die "the settings dialog did not open (the window changed in $share of its pixels)"
shot idle-window-settings
start=$(cpu_ticks)
sleep 10  # the measured interval itself
used=$(( $(cpu_ticks) - start ))
hz=$(getconf CLK_TCK)
echo "idle window: web process used $(awk -v u="$used" -v hz="$hz" 'BEGIN { printf "%.1f", 100 * u / hz / 10 }') % of one core over 10 s with the settings dialog open"
echo "idle window: web process RSS with four idle panes: $(( $(rss) / 1024 )) MB"
(( used * 100 < 20 * hz * 10 )) || die "the web process kept more than 20 % of a core busy while nothing changed"

# contrast FILE.xwd [X0 Y0 X1 Y1]: the contrast ratio between the commonest colour in the dump (or in
# that part of it), the background, and the colour furthest from it, the text.
contrast() {
  python3 - "$root/tests/desktop" "$@" <<'PY'
import collections, sys
sys.path.insert(0, sys.argv[1])
from xwd_to_png import read_xwd
w, h, raw = read_xwd(open(sys.argv[2], 'rb').read())
x0, y0, x1, y1 = (int(v) for v in sys.argv[3:7]) if len(sys.argv) > 3 else (0, 0, w, h)
row = 1 + 3 * w
pixels = [tuple(raw[y * row + 1 + 3 * x : y * row + 4 + 3 * x]) for y in range(y0, y1) for x in range(x0, x1)]
def luminance(p):
    c = [v / 255 for v in p]
    c = [v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4 for v in c]
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]
background = luminance(collections.Counter(pixels).most_common(1)[0][0])
text = max((luminance(p) for p in set(pixels)), key=lambda l: abs(l - background))
light, dark = max(background, text), min(background, text)
print(f"{(light + 0.05) / (dark + 0.05):.1f}")
PY
}
readable() {
  echo "idle window: $1 has a contrast of $2:1 between its text and background"
  awk -v c="$2" 'BEGIN { exit !(c >= 4.5) }' || die "$1 is hard to read (contrast $2:1, below 4.5:1)"
}
# The dialog's language list, closed (right-aligned on the Language row) and opened (a popup window of
# its own): dark on light or the reverse, never light grey on white.
# Measured on the settled window: the first dump that showed the dialog may predate its rows.
dump settled
readable "the closed language list" "$(contrast "$work/settled.xwd" 874 210 904 228)"
xdotool mousemove --window "$window" 895 218 click 1
popup=
for _ in $(seq 50); do
  popup=$(xwininfo -root -tree | awk '/"brisquel": \("brisquel" "Brisquel"\)  [0-9]+x[0-9]+/ { split($5, g, /[x+]/); if (g[1] > 20 && g[2] > 20 && g[1] < 1024) { print $1; exit } }')
  [[ -n $popup ]] && break
  sleep 0.2
done
[[ -n $popup ]] || die "clicking the language list opened no list"
# The popup is mapped before it is painted: measure it once two dumps in a row agree and show more
# than one colour, so a half-drawn list is neither passed nor failed.
previous=
for _ in $(seq 50); do
  xwd -id "$popup" -silent >"$work/popup.xwd" || die "cannot dump the open list"
  current=$(md5sum <"$work/popup.xwd")
  [[ $current == "$previous" && $(contrast "$work/popup.xwd") != 1.0 ]] && break
  previous=$current
  sleep 0.2
done
python3 "$root/tests/desktop/xwd_to_png.py" "$work/popup.xwd" "${BRISQUEL_ARTIFACTS:-$root/frontend/test-results/desktop}/language-list.png" || true
readable "the open language list" "$(contrast "$work/popup.xwd")"
xdotool key Escape
echo "idle window: passed"
