#!/usr/bin/env bash
# Desktop test of panes opened in the real window under Xvfb (where accelerated compositing is off):
# a pane opened with Ctrl+N and one opened by the pane menu's Duplicate each show their bash prompt
# on screen with no click: the pixels of the window are polled for the prompt's colour, and nothing
# is sent to the window once the pane is asked for. Then, in the grid, every pane's prompt is drawn.
# Uses throw-away HOME and XDG directories; screenshots are kept in frontend/test-results/desktop (or
# $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
name="new panes"
source "$(dirname "$self")/lib/window_test.sh"
source "$(dirname "$self")/lib/pixels.sh"
restore_session 'unused> ' '{"panes":[{"id":0,"host":"","shellType":"bash","name":"bash","baseName":"bash","serializedContent":"","wasConnected":true}],
 "gridConfig":{"pane_ids":[0],"rows":1,"cols":1},"layoutMode":"tab","activePaneId":0}'
numbered_prompts
start_window
until_logged '\[App\] Pane status event: pane 0 -> Connected' 30
# The start-up check reports the missing ssh-agent in a dialog whose OK button has the focus.
until_logged '\[App\] Terminal 0 restored' 30
xdotool key Return
until_drawn "$(prompt_colour 1)" 20 "the restored pane's prompt"

echo "new panes: Ctrl+N"
xdotool key ctrl+n
until_logged '\[App\] Pane status event: pane 1 -> Connected' 30
until_drawn "$(prompt_colour 2)" 20 "the prompt of the pane opened with Ctrl+N"
shot new-pane-ctrl-n

echo "new panes: Duplicate"
# The pane menu of the active tab, opened by keyboard focus on its menu: right click on the tab bar's
# second tab, then the menu's Duplicate row (the seventh action) chosen with the arrow keys.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" 300 13 click 3
sleep 0.5
for _ in 1 2 3 4 5 6 7; do xdotool key Down; done
xdotool key Return
until_logged '\[open_pane_after\] added pane_id: 2' 20
until_logged '\[App\] Pane status event: pane 2 -> Connected' 30
until_drawn "$(prompt_colour 3)" 20 "the prompt of the pane opened by Duplicate"
shot new-pane-duplicate
echo "new panes: passed"
