#!/usr/bin/env bash
# Desktop test of a first start in the real window under Xvfb: the terms are accepted by keyboard, the
# session panel stands beside the welcome view, and a double-click on its local bash opens the first
# pane. The pane's prompt must then be on screen in its exact colour (a panel left over it hides or
# tints it) and the pane must have the keys: a command typed with no click draws a block of another
# colour. Uses throw-away HOME and XDG directories; screenshots are kept in
# frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
name="first start"
source "$(dirname "$self")/lib/window_test.sh"
source "$(dirname "$self")/lib/pixels.sh"
numbered_prompts
# An agent, so the start-up check has nothing to report in a dialog.
eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null
trap 'kill "$SSH_AGENT_PID" 2>/dev/null; finish' EXIT
echo '{"restore_on_startup":false}' >"$work/config/brisquel/settings.json"
start_window
until_logged '\[App\] Fresh start' 30

# The tree's third row (Remote, Local, bash), below the panel's header and filter field. The rows come
# with the panel's first load: the double-click is repeated until the pane is asked for.
opened=0
for _ in $(seq 20); do
  xdotool mousemove --window "$window" 97 126 click --repeat 2 --delay 60 1
  for _ in $(seq 10); do
    grep -qE '\[App\] Terminal 0 initialized' "$work/err" && opened=1 && break 2
    sleep 0.2
  done
done
((opened)) || die "a double-click on the session panel's bash opened no pane"
# Away from the pane, so no pointer or hover stands over the prompt.
xdotool mousemove --window "$window" 600 5
until_drawn "$(prompt_colour 1)" 30 "the first pane's prompt"
shot first-start-prompt

xdotool type --delay 20 "printf '\\e[48;2;0;254;255m  typed  \\e[0m\\n'"
xdotool key Return
until_drawn "$(prompt_colour 2)" 20 "the output of a command typed into the first pane"
echo "first start: passed"
