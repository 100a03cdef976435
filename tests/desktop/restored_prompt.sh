#!/usr/bin/env bash
# Desktop test of a start with the terms accepted earlier: the restored bash pane's prompt shows in
# the real window under Xvfb without any input to the window (its pixels are polled for the prompt's
# colour). The first start accepts the terms by keyboard and is closed through the page; the second
# is only watched. Uses throw-away HOME and XDG directories; a screenshot is kept in
# frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
name="restored prompt"
source "$(dirname "$self")/lib/window_test.sh"
source "$(dirname "$self")/lib/pixels.sh"
cc -o "$work/wm_delete" "$root/tests/desktop/wm_delete.c" -lX11 || die "cannot build wm_delete"

# First start: nothing to restore; the terms are accepted, then the window is closed.
echo '{"restore_on_startup":false}' >"$work/config/brisquel/settings.json"
start_window
until_logged '\[App\] Fresh start' 30
"$work/wm_delete" "$window" || die "cannot send the close request"
for _ in $(seq 100); do
  kill -0 "$group" 2>/dev/null || break
  sleep 0.2
done
kill -0 "$group" 2>/dev/null && die "the first start did not end after the close request"
wait "$group" 2>/dev/null || true
group=

# Second start: one connected bash pane restored, and no input at all.
restore_session 'unused> ' '{"panes":[{"id":0,"host":"","shellType":"bash","name":"bash","baseName":"bash","serializedContent":"","wasConnected":true}],
 "gridConfig":{"pane_ids":[0],"rows":1,"cols":1},"layoutMode":"tab","activePaneId":0}'
numbered_prompts
# An agent, so the start-up check has nothing to report in a dialog over the pane.
eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null
trap 'kill "$SSH_AGENT_PID" 2>/dev/null; finish' EXIT
setsid "$exe" >"$work/out" 2>"$work/err" &
group=$!
until_logged '\[App\] Session restored: 1 panes' 60
window=$(xdotool search --onlyvisible --name '^Brisquel$' | head -n 1)
[[ -n $window ]] || die "no window"
until_drawn "$(prompt_colour 1)" 30 "the restored pane's prompt"
shot restored-prompt
echo "restored prompt: passed"
