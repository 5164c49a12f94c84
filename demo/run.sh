#!/usr/bin/env bash
# Runs the bundled demo: starts the demo game server on 127.0.0.1, runs the
# game program on this project, and stops the server when the game ends.
# Without a display the game runs headless: a scripted walk (walk.txt) plays
# the part of the user and every spoken text is printed; it ends by itself.
#
#   demo/run.sh [build folder]       (DEMO_PORT chooses the game port, 7610)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
bin="$build/bin"
port=${DEMO_PORT:-7610}
gateway_port=$((port + 1))

for program in Orvane demo_server; do
    if [ ! -x "$bin/$program" ]; then
        echo "demo: $bin/$program is missing; build first (make demo)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo.XXXXXX")
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$bin/demo_server" --port "$port" --http-port "$gateway_port" --max-seconds 900 --ready-file "$work/ready" &
server=$!

# Wait for the server itself to say it listens (bounded).
for _ in $(seq 1 200); do
    [ -e "$work/ready" ] && break
    if ! kill -0 "$server" 2>/dev/null; then
        server=
        echo "demo: the demo server could not start: port $port or $gateway_port is in use (choose others with DEMO_PORT=<port>)" >&2
        exit 1
    fi
    sleep 0.05
done
if [ ! -e "$work/ready" ]; then
    echo "demo: the demo server did not get ready on 127.0.0.1:$port" >&2
    exit 1
fi

# True when the X display named by DISPLAY accepts connections.
x_display_reachable() {
    local display=${DISPLAY#unix} host number
    host=${display%%:*}
    number=${display#*:}
    number=${number%%.*}
    [[ "$number" =~ ^[0-9]+$ ]] || return 1
    if [ -z "$host" ]; then
        [ -S "/tmp/.X11-unix/X$number" ] && return 0
        host=127.0.0.1
    fi
    (exec 3<>"/dev/tcp/$host/$((6000 + number))") 2>/dev/null
}

headless=0
if [ "${ORVANE_WINDOW:-}" = headless ]; then
    headless=1
elif [ "${ORVANE_WINDOW:-}" != sdl ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if [ -z "${DISPLAY:-}" ]; then
        headless=1
    elif ! x_display_reachable; then
        echo "demo: DISPLAY=$DISPLAY is set but no X server answers there; running headless" >&2
        headless=1
    fi
fi

export VELMORA_DEMO_PORT="$port"
export VELMORA_DEMO_GATEWAY="http://127.0.0.1:$gateway_port/gateway"
# Marks this run's game instances (given to the game only), including the
# ones a restart from the window menu starts after the first has ended.
demo_run="$$-$RANDOM-$RANDOM"
# No sound card: keep the sound library quiet instead of failing loudly.
if [ ! -e /dev/snd ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then
    export SDL_AUDIODRIVER=dummy
fi
if [ "$headless" = 1 ]; then
    export ORVANE_WINDOW=headless
    export ORVANE_INPUT_SCRIPT="$root/demo/walk.txt"
    echo "demo: no display; running the scripted walk headless"
else
    export ORVANE_SPEECH_ECHO=${ORVANE_SPEECH_ECHO:-1}
    cat <<'EOF'
demo: the game "Velmora" opens in a window; everything it says is also printed here.
  arrow keys       move the focus            Enter      choose
  Backspace        go back                   End        where am I
  F10              window menu (spoken)      F3         show or hide the console
  close the window, choose File > Exit, or press Ctrl-C here to stop
EOF
fi

status=0
ORVANE_DEMO_RUN="$demo_run" "$bin/Orvane" -workdir "$root/demo" || status=$?

# A size or orientation change restarts the game as a new instance; keep the
# server until the last instance of this run has ended.
run_instances() {
    grep -qsxF "ORVANE_DEMO_RUN=$demo_run" -z /proc/[0-9]*/environ
}
while run_instances; do
    sleep 0.5
done
exit "$status"
