# Pixel checks of the window for the desktop tests; sourced after window_test.sh.
# Each bash started in the test's HOME numbers itself (1, 2, 3 ...) and draws its prompt on a colour
# of its own, so a screenshot tells which pane's output is on screen.

# numbered_prompts: the .bashrc that gives the Nth bash started the prompt colour `prompt_colour N`.
numbered_prompts() {
  cat >"$work/home/.bashrc" <<'SH'
n=$(( $(cat ~/.pane-count 2>/dev/null || echo 0) + 1 )); echo "$n" > ~/.pane-count
case $n in 1) c='255;0;254' ;; 2) c='0;254;255' ;; 3) c='254;255;0' ;; *) c='255;128;1' ;; esac
PS1="\[\e[48;2;${c}m\]  pane $n  \[\e[0m\] "
SH
}
prompt_colour() {
  case $1 in 1) echo ff00fe ;; 2) echo 00feff ;; 3) echo feff00 ;; *) echo ff8001 ;; esac
}

# colour_pixels RRGGBB: how many pixels of the window have exactly that colour now.
colour_pixels() {
  xwd -id "$window" -silent >"$work/pixels.xwd" 2>/dev/null || { echo 0; return; }
  python3 - "$root/tests/desktop" "$work/pixels.xwd" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from xwd_to_png import read_xwd
w, h, raw = read_xwd(open(sys.argv[2], 'rb').read())
want = bytes.fromhex(sys.argv[3])
row = 1 + 3 * w
n = 0
for y in range(h):
    line = raw[y * row + 1:(y + 1) * row]
    at = line.find(want)
    while at >= 0:
        if at % 3 == 0:
            n += 1
        at = line.find(want, at + 1)
print(n)
PY
}

# until_drawn RRGGBB SECONDS WHAT: polls the window's pixels until that colour covers a prompt's
# worth of them; never sends the window any input. Keeps a screenshot NAME.png either way.
until_drawn() {
  local end=$((SECONDS + $2)) n=0
  while :; do
    n=$(colour_pixels "$1")
    ((n >= 200)) && return 0
    if ((SECONDS >= end)); then
      shot "not-drawn-$1"
      die "$3 is not on screen within $2 s ($n pixels of #$1; screenshot not-drawn-$1.png)"
    fi
    sleep 0.2
  done
}
