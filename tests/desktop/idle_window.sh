#!/usr/bin/env bash
# Desktop test of an idle window under Xvfb: with four bash panes restored and the settings dialog
# standing open, the web process stays under a fifth of one core over ten seconds (measured from
# /proc). On Xvfb the GL renderer is a software one, so the window must have turned accelerated
# compositing off. Prints the web process's resident memory with the four idle panes. Uses throw-away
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
echo "idle window: passed"
