#!/usr/bin/env bash
# terminal_play.sh: the player in a terminal, measured as a user runs it.
#
#   bench/terminal_play.sh [-m MODE] [-s COLUMNSxROWS] [-t SECONDS | -p] [-b BUILD] [-n] FILE
#
#   -m MODE   the --terminal-mode to play in: symbols (the default), kitty,
#             sixel, iterm or auto
#   -s SIZE   the terminal's size in cells, 120x40 by default
#   -t SECS   how long to measure, 10 seconds by default
#   -p        measure one pass instead: the time flicinfo gives for one
#             pass as the player plays it
#   -b BUILD  the build folder holding kineshow and flicinfo (build)
#   -n        no pacing: strace is not attached (its stops cost the player
#             a little processor time)
#
# FILE plays in a detached tmux session of that size, on a tmux server of
# its own (a socket named after this script's process), with neither
# DISPLAY nor WAYLAND_DISPLAY set, as over ssh, and COLORTERM=truecolor
# unless COLORTERM is set. Measuring starts once the player runs (its first
# picture, drawn whole, is counted) and it reports:
#
#   processor  the % of one core that the player and the tmux server took,
#              apart and together: their time on a processor from
#              /proc/PID/schedstat, before and after, over the time between.
#              The tmux server reads the player's output into its screen
#              but draws it for no client.
#   bytes      what the player wrote to the terminal, caught by tmux
#              pipe-pane -O, over the frames due in that time at the pace
#              the player keeps (flicinfo's "the player waits N ms").
#   pacing     with strace installed, the time of each of the player's
#              writes (strace -tt -e trace=write, attached to it; each frame
#              is painted in one write, or in more when the terminal takes
#              it in parts, counted at the first). A write's frame is its
#              time after the first write over the player's time a frame,
#              rounded; the pacing error is how far the last frame written
#              is from its deadline, over the time from the first: positive
#              when the player runs slow. Frames that change no cell write
#              nothing and are not seen; this holds while every frame is
#              written within half a frame's time of its deadline.
set -euo pipefail

mode=symbols
size=120x40
seconds=10
one_pass=0
build=build
pacing=1
usage() {
  echo "usage: bench/terminal_play.sh [-m MODE] [-s COLUMNSxROWS] [-t SECONDS | -p] [-b BUILD] [-n] FILE" >&2
  exit 2
}
while getopts m:s:t:pb:n option; do
  case $option in
    m) mode=$OPTARG ;;
    s) size=$OPTARG ;;
    t) seconds=$OPTARG ;;
    p) one_pass=1 ;;
    b) build=$OPTARG ;;
    n) pacing=0 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
(($# == 1)) || usage
file=$(realpath "$1")
[[ $size =~ ^([0-9]+)x([0-9]+)$ ]] || usage
columns=${BASH_REMATCH[1]}
rows=${BASH_REMATCH[2]}
kineshow=$(realpath "$build/kineshow")
flicinfo=$(realpath "$build/flicinfo")

# The pace the player keeps, and a pass's length as it plays.
facts=$("$flicinfo" --json "$file")
fact() { sed -n "s/.*\"$1\": \([0-9.]*\).*/\1/p" <<<"$facts" | head -n 1; }
frame_ms=$(fact player_frame_ms)
((one_pass)) && seconds=$(awk -v ms="$(fact player_duration_ms)" 'BEGIN { print ms / 1000 }')

work=$(mktemp -d)
socket=kineshow-bench-$$
tmux_() { tmux -L "$socket" -f "$work/tmux.conf" "$@"; }
strace_pid=
cleanup() {
  if [[ -n $strace_pid ]]; then kill "$strace_pid" 2>/dev/null || true; fi
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "set -g status off" >"$work/tmux.conf"
# The player starts a moment after the session, so that pipe-pane catches
# its first bytes.
tmux_ new-session -d -s bench -x "$columns" -y "$rows" \
  "echo \$\$ >'$work/pid'; sleep 0.5; exec env -u DISPLAY -u WAYLAND_DISPLAY \
COLORTERM=${COLORTERM:-truecolor} '$kineshow' --display=terminal --terminal-mode=$mode '$file'"
tmux_ pipe-pane -t bench -O "cat >'$work/bytes'"
server=$(tmux_ display-message -p -t bench '#{pid}')
for _ in $(seq 100); do
  [[ -s $work/pid ]] && [[ $(cat "/proc/$(cat "$work/pid")/comm" 2>/dev/null) == kineshow ]] && break
  sleep 0.02
done
player=$(cat "$work/pid")
[[ $(cat "/proc/$player/comm" 2>/dev/null) == kineshow ]] || {
  echo "terminal_play.sh: the player did not start" >&2
  exit 1
}

if ((pacing)) && command -v strace >/dev/null; then
  strace -q -tt -e trace=write -o "$work/writes" -p "$player" &
  strace_pid=$!
fi
on_cpu() { cut -d ' ' -f 1 "/proc/$1/schedstat"; }
now() { date +%s.%N; }
start=$(now)
player_start=$(on_cpu "$player")
server_start=$(on_cpu "$server")
sleep "$seconds"
player_end=$(on_cpu "$player")
server_end=$(on_cpu "$server")
end=$(now)
if [[ -n $strace_pid ]]; then
  kill "$strace_pid" 2>/dev/null || true
  wait "$strace_pid" 2>/dev/null || true
  strace_pid=
fi
bytes=$(stat -c %s "$work/bytes" 2>/dev/null || echo 0)

awk -v start="$start" -v end="$end" -v p0="$player_start" -v p1="$player_end" \
  -v s0="$server_start" -v s1="$server_end" -v bytes="$bytes" -v ms="$frame_ms" \
  -v what="$(basename "$file") $mode ${columns}x$rows" 'BEGIN {
  wall = end - start
  player = (p1 - p0) / 1e9 / wall * 100
  server = (s1 - s0) / 1e9 / wall * 100
  frames = wall * 1000 / ms
  printf "%s: %.1f s, %.0f frames due at %s ms a frame\n", what, wall, frames, ms
  printf "  processor: player %.2f %%, tmux %.2f %%, together %.2f %% of a core\n", player, server, player + server
  printf "  bytes: %d in all, %.0f a frame, %.1f KB a second\n", bytes, bytes / frames, bytes / wall / 1000
}'
if [[ -s $work/writes ]]; then
  awk -v ms="$frame_ms" '
    !/ write\(/ { next }
    { split($1, t, ":"); at = t[1] * 3600 + t[2] * 60 + t[3] }
    writes == 0 { first = at }
    {
      frame = int((at - first) * 1000 / ms + 0.5)
      if (writes == 0 || frame != last_frame) { last_frame = frame; last_at = at; writes_framed++ }
      writes++
    }
    END {
      if (last_frame == 0) { print "  pacing: too few frames written"; exit }
      due = last_frame * ms / 1000
      printf "  pacing: %+.3f %% over %.1f s (%d frames written in %d writes)\n",
        (last_at - first - due) / due * 100, last_at - first, writes_framed, writes
    }' "$work/writes"
else
  echo "  pacing: not measured (-n, no strace, or no write seen)"
fi
