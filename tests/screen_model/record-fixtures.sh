#!/usr/bin/env bash
# Records the terminal output streams that the screen tests of the output transformer and of the log
# export replay: real programs run under a pseudo-terminal of 80x24 with typed input. Run by hand when
# a fixture should change; the results are committed under tests/unit/terminal_transform/fixtures and
# tests/unit/panes/log_export/fixtures (record-sessions.py records the sessions that need paced keys
# or a change of width).
set -euo pipefail
out_dir="$(cd "$(dirname "$0")/../unit/terminal_transform/fixtures" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME="$work"

# record NAME COMMAND: runs COMMAND under `script`, its keystrokes coming from stdin.
record() {
  local name=$1 command=$2
  script -q -c "stty cols 80 rows 24; $command" /dev/null >"$out_dir/$name.raw" 2>/dev/null || true
  echo "recorded $name.raw ($(wc -c <"$out_dir/$name.raw") bytes)"
}
keys() { sleep 0.3; for k in "$@"; do printf '%b' "$k"; sleep 0.15; done; sleep 0.5; }

# An interactive shell: a coloured prompt, line editing (cursor keys, insertion, deletion, history),
# tabs, a line longer than the screen, and `clear`.
cat >"$work/rc" <<'RC'
PS1='\[\e[1;32m\]user@host\[\e[0m\]:\[\e[1;34m\]~/project\[\e[0m\]\$ '
RC
keys 'echo hello world\r' 'echo abcdef' '\e[D' '\e[D' '\e[D' 'XY' '\x01' '# \r' '\e[A' '\x7f\x7f' '\r' \
  "printf 'a\\\\tb\\\\tc\\\\n'\\r" 'for i in 1 2 3; do echo line $i; done\r' \
  "echo $(printf 'x%.0s' {1..100})\\r" 'echo wrapped-done\r' 'seq 1 30\r' 'echo abc\e[D\e[D\x7f\r' 'clear\r' 'echo after clear\r' 'exit\r' |
  record bash_session "bash --noprofile --rcfile $work/rc -i"

# Progress bars: one line redrawn after a carriage return, several lines redrawn by moving up, and a
# status line kept below a scroll region while output scrolls above it.
cat >"$work/progress.sh" <<'SH'
seq 1 30
for i in $(seq 0 5 100); do
  n=$((i / 5)); bar=$(printf '#%.0s' $(seq 1 $n)); [ $n -eq 0 ] && bar=''
  printf '\rDownloading foo.tar.gz [%-20s] %3d%%\e[K' "$bar" "$i"; sleep 0.01
done; printf '\n'
printf 'layer a: waiting\nlayer b: waiting\nlayer c: waiting\n'
for i in 1 2 3 4 5; do
  printf '\e[3A\rlayer a: %d/5\e[K\n\rlayer b: %d/5\e[K\n\rlayer c: %d/5\e[K\n' $i $((i > 2 ? i - 2 : 0)) $((i > 3 ? i - 3 : 0)); sleep 0.01
done
printf '\e7\e[0;23r\e8\e[1A'
for i in $(seq 1 30); do
  printf 'Unpacking package-%02d ...\n' $i
  printf '\e7\e[24;0f\e[42m\e[30mProgress: [%3d%%]\e[49m\e[39m [%-30s]\e8' $((i * 100 / 30)) "$(printf '#%.0s' $(seq 1 $i))"
  sleep 0.005
done
printf '\e7\e[0;24r\e8\e[24;0f\e[K\n'
SH
keys '' | record progress "bash $work/progress.sh"

# A full-screen editor on the alternate screen: insert text, move around, save and quit.
printf 'first line\nsecond line\n' >"$work/notes.txt"
keys 'ihello world ' '\e' 'o' 'a new line' '\e' 'gg' 'A!' '\e' ':wq\r' |
  record editor "vim -u NONE -i NONE -N $work/notes.txt"

# Coloured directory listings: columns aligned with tabs, and the long form.
mkdir -p "$work/listing/src" "$work/listing/docs"
touch "$work/listing/README.md" "$work/listing/notes.txt" "$work/listing/a-rather-long-file-name.tar.gz"
printf '#!/bin/sh\n' >"$work/listing/run.sh"; chmod +x "$work/listing/run.sh"
ln -s README.md "$work/listing/link"
keys '' | record ls_color "cd $work/listing && ls --color=always -C -w 80 && TZ=UTC ls --color=always -l --time-style=+2024-01-01 | sed 's/ [a-z][a-z0-9]* [a-z][a-z0-9]* / user group /'"

# Wide characters under readline (the log export's screen tests replay this one, from its own folder):
# a wide word erased with Backspace, a tab after wide characters, backspaces over emoji, and a wide
# character deleted in the middle of the line.
export_dir="$(cd "$(dirname "$0")/../unit/panes/log_export/fixtures" && pwd)"
printf "PS1='\$ '\n" >"$work/plain_rc"
keys 'echo 日本語' '\x7f' '\r' "printf 'ab\\\\t日本\\\\tc\\\\n'\\r" "printf '🎉🎉\\\\b\\\\bZ\\\\n'\\r" 'echo 日本語abc' '\e[D\e[D\e[D\e[D' '\x7f' '\r' 'exit\r' |
  script -q -c "stty cols 80 rows 24; bash --noprofile --rcfile $work/plain_rc -i" /dev/null >"$export_dir/wide_readline.raw" 2>/dev/null || true
echo "recorded wide_readline.raw ($(wc -c <"$export_dir/wide_readline.raw") bytes)"

# Lines longer than the screen under readline: a command of wide characters that wraps at the right
# edge (readline writes a space and erases it there), then a long command edited at its start, which
# readline redraws across its rows.
wide_line="echo $(printf '日%.0s' {1..45})end"
long_line="echo $(printf 'x%.0s' {1..100})"
keys "$wide_line" '\r' "$long_line" '\x01' '\e[C\e[C\e[C\e[C\e[C' 'Z' '\r' "$wide_line" '\x01' 'Y' '\r' 'exit\r' |
  script -q -c "stty cols 80 rows 24; bash --noprofile --rcfile $work/plain_rc -i" /dev/null >"$export_dir/wide_wrap.raw" 2>/dev/null || true
echo "recorded wide_wrap.raw ($(wc -c <"$export_dir/wide_wrap.raw") bytes)"
