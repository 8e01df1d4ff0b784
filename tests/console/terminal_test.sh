#!/usr/bin/env bash
# terminal_test.sh <bufkit-console> <library> <line editing: ON or OFF>
# Types into the console's prompt in a real terminal, a tmux pane, and checks what the user
# sees there: arrow keys and history (kept across sessions), Tab completion, Ctrl-C on a
# line, during a running script and during a call that cannot be stopped, help on a screen
# of 80 columns and 24 rows, malformed lines that call nothing, and leaving by Ctrl-C twice
# and by Ctrl-D. Exits 77 (a skip) when tmux or line editing is missing.
set -euo pipefail
console=$(realpath "$1") library=$(realpath "$2") editing=$3

if ! command -v tmux >/dev/null; then
  echo "skipped: tmux is not installed (Debian package tmux)"
  exit 77
fi
case "$editing" in
  ON | TRUE | 1) ;;
  *)
    echo "skipped: this console was built without libedit (Debian package libedit-dev)"
    exit 77
    ;;
esac

work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

t() { tmux -S "$socket" "$@"; }
keys() { t send-keys -t console "$@"; }
screen() { t capture-pane -p -J -S -300 -t console; }
fail() {
  echo "FAILED: $1"
  echo "---- the terminal shows:"
  screen
  exit 1
}
# Waits until the terminal shows a line matching the pattern (grep -E), at least `count`
# times.
see() {
  local pattern=$1 count=${2:-1}
  for _ in $(seq 150); do
    if [ "$(grep -cE -- "$pattern" <<<"$(screen)")" -ge "$count" ]; then return; fi
    sleep 0.1
  done
  fail "never showed ${count}x: $pattern"
}
never() { if grep -qE -- "$1" <<<"$(screen)"; then fail "showed: $1"; fi; }
dead() {
  for _ in $(seq 50); do
    if [ "$(t display-message -p -t console '#{pane_dead}')" = 1 ]; then return; fi
    sleep 0.1
  done
  fail "the console did not leave"
}
# Starts the console in a pane of, by default, 50 rows and 150 columns.
start() {
  local rows=${1:-50} columns=${2:-150}
  t kill-server 2>/dev/null || true
  # No configuration file of the user's; the pane stays after the console leaves, so
  # that its end can be seen.
  t -f /dev/null new-session -d -s console -x "$columns" -y "$rows" \
    "cd '$work' && HOME='$work' exec '$console' --lib '$library'" \; \
    set-option -t console remain-on-exit on
  see '^bufkit> *$'
}

start
# History: Up and Down recall lines, Left moves within one.
keys 'x = buffer_create()' Enter
see '^x = 1$'
keys 'print 7' Enter
see '^7$'
keys Up Up
see '^bufkit> x = buffer_create\(\) *$' 2
keys Enter
see '^x = 2$'
keys Up Up Up Down Enter
see '^7$' 2
keys 'print 12' Left Left '3' Enter
see '^312$'
never '\^\[\[[ABCD]'

# Tab completes export names, variables and helper names.
keys 'buffer_getl' Tab
see '^bufkit> buffer_getlength\( *$'
keys 'x)' Enter
see '^buffer_getlength\(x\) -> 0$'
keys 'mybuffer = 31' Enter 'print myb' Tab Enter
see '^31$'
keys 'hexd' Tab 'x)' Enter
see '^buffer 2: position 0 \(at the end\), length 0, error 0$'

# After help, Tab completes a bare name or a help topic: help takes no call form.
keys 'help buffer_write_he' Tab
see '^bufkit> help buffer_write_hex *$'
keys Enter
see '^  Decodes a hex text, two digits to a byte'
keys 'help gra' Tab
see '^bufkit> help grammar *$'
keys Enter
see "^Not there: no ';' between statements"

# Ctrl-C cancels the line being typed: nothing of it runs.
keys 'buffer_destroy(x' C-c
see '^bufkit> buffer_destroy\(x\^C *$'
keys 'buffer_exists(x)' Enter
see '^buffer_exists\(x\) -> 1$'

# help NAME, from the one export list.
keys 'help buffer_read_data' Enter
see '^  arguments: id \(a number\), len \(a number\)$'
see '^  returned text: points into the one shared result text'

# A malformed line calls nothing: no buffer 3 is made.
keys '1+1' Enter
see "^input:[0-9]+:2: error: unexpected '\+' after the statement: the console has no arithmetic"
keys 'buffer_create() + 1' Enter
see "^input:[0-9]+:17: error: unexpected '\+' after the statement: the console has no arithmetic"
keys 'print 1; print 2' Enter
see "^input:[0-9]+:8: error: unexpected ';' after the statement: ';' separates nothing"
keys 'buffer_exists(3)' Enter
see '^buffer_exists\(3\) -> 0$'
never '-> .*error'
never '^1\+1 ->'

# Ctrl-C stops a script run from the prompt; the console and its buffers live on.
{
  echo 'b = buffer_create()'
  seq 1000000 | sed 's/.*/buffer_write_int8(b, 1)/'
} >"$work/long.bk"
keys 'run "long.bk"' Enter
see '^buffer_write_int8\(b, 1\) -> 1$'
keys C-c
see '^(\^C)?long\.bk:[0-9]+:1: error: interrupted$'
keys 'buffer_exists(b)' Enter
see '^buffer_exists\(b\) -> 1$'

# A call into the library cannot be stopped: the first Ctrl-C during one says so, and the
# console waits for the call to return: here a digest of a pipe whose writer, this script,
# writes only later.
mkfifo "$work/pipe"
exec 3<>"$work/pipe"
uninterruptible='^bufkit-console: md5_readfile cannot be interrupted: the console waits for it to return\. Ctrl-C again ends the console, and every buffer with it\.$'
keys 'md5_readfile("pipe")' Enter
sleep 0.5
keys C-c
see "$uninterruptible"
echo abc >&3
exec 3>&-
see '^md5_readfile\("pipe"\) -> 1$'
keys 'buffer_exists(b)' Enter
see '^buffer_exists\(b\) -> 1$' 2

# Ctrl-C on an empty line asks; a second one leaves.
keys C-c
see '^\(Ctrl-C again or Ctrl-D leaves\)$'
keys C-c
dead
grep -q 'buffer_exists(b)' "$work/.bufkit_history" || fail "no history in ~/.bufkit_history"

# A new session recalls the last one's lines; Ctrl-D leaves.
start
keys Up
see '^bufkit> buffer_exists\(b\) *$'
keys C-u C-d
dead

# help fits a screen of 80 columns and 24 rows: its first line is still on the screen when
# the next prompt is shown below its last.
start 24 80
keys 'help' Enter
see '^      help exports '
see '^bufkit> *$'
t capture-pane -p -t console | head -2 | grep -q '^Statements, one per line:$' ||
  fail "help scrolled its first line off a screen of 80 columns and 24 rows"
t capture-pane -p -t console | sed -n 24p | grep -qE '^bufkit> *$' ||
  fail "the next prompt is not on the last row after help"

# A second Ctrl-C during a call that cannot be stopped ends the console.
exec 3<>"$work/pipe"
keys 'md5_readfile("pipe")' Enter
sleep 0.5
keys C-c
see "$uninterruptible"
keys C-c
dead
exec 3>&-
echo "the prompt behaved in a terminal"
