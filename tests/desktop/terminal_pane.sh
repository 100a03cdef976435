#!/usr/bin/env bash
# Desktop test of a terminal pane in the real window under Xvfb: with "restore on startup" and a saved
# session of one connected bash pane, accepting the terms (by keyboard) brings the pane back, its view
# is created, bash starts in it and shows its prompt. SIGTERM then ends the program as quit_app does:
# it exits with status 0 and the pane's bash does not outlive it. Uses throw-away HOME and XDG directories; a
# screenshot of the window is kept in frontend/test-results/desktop (or $BRISQUEL_ARTIFACTS).
set -euo pipefail
self=$(readlink -f "$0")
name="terminal pane"
source "$(dirname "$self")/lib/window_test.sh"
restore_session 'pane-ok> ' '{"panes":[{"id":0,"host":"","shellType":"bash","name":"bash","baseName":"bash","serializedContent":"","wasConnected":true}],
 "gridConfig":{"pane_ids":[0],"rows":1,"cols":1},"layoutMode":"tab","activePaneId":0}'
start_window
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
sleep 1
shot terminal-pane

shells=$(pgrep -P "$group" -x bash || true)
[[ -n $shells ]] || die "the pane's bash is no child of the program"
kill -TERM "$group"
end=$((SECONDS + 15))
while kill -0 "$group" 2>/dev/null && [[ $(ps -o stat= -p "$group") != Z* ]]; do
  ((SECONDS < end)) || die "the program did not end on SIGTERM"
  sleep 0.1
done
status=0
wait "$group" || status=$?
group=
((status == 0)) || die "the program ended with status $status on SIGTERM"
end=$((SECONDS + 3))
for pid in $shells; do
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS < end)) || die "the pane's bash ($pid) outlived the program"
    sleep 0.1
  done
done
echo "terminal pane: passed"
