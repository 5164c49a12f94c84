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

"$bin/demo_server" --port "$port" --http-port "$gateway_port" --max-seconds 900 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT

# The server is ready when its gateway answers (bounded wait).
ready=0
for _ in $(seq 1 100); do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "demo: the demo server did not start (is port $port or $gateway_port in use? set DEMO_PORT)" >&2
        exit 1
    fi
    if (exec 3<>"/dev/tcp/127.0.0.1/$gateway_port") 2>/dev/null; then
        ready=1
        break
    fi
    sleep 0.05
done
if [ "$ready" != 1 ]; then
    echo "demo: the demo server did not answer on 127.0.0.1:$gateway_port" >&2
    exit 1
fi

export VELMORA_DEMO_PORT="$port"
export VELMORA_DEMO_GATEWAY="http://127.0.0.1:$gateway_port/gateway"
if [ "${ORVANE_WINDOW:-}" = headless ] || { [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${ORVANE_WINDOW:-}" != sdl ]; }; then
    export ORVANE_WINDOW=headless
    export ORVANE_INPUT_SCRIPT="$root/demo/walk.txt"
    # No sound card: keep the sound library quiet instead of failing loudly.
    if [ ! -e /dev/snd ] && [ -z "${SDL_AUDIODRIVER:-}" ]; then
        export SDL_AUDIODRIVER=dummy
    fi
    echo "demo: no display; running the scripted walk headless"
fi

"$bin/Orvane" -workdir "$root/demo"
