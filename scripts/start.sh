#!/usr/bin/env bash
# Installs what is missing, builds build/release, installs the program into a folder of its own
# outside the source tree and starts it from there.
# On a machine without a display the program runs under Xvfb instead: once its main window is up,
# a screenshot of that window is saved (the path is printed) and the program is stopped again.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
# The program keeps its database beside itself, so this folder holds the user's history; it is the
# folder of the program's cookie file too, found the way the program finds it.
case "${XDG_DATA_HOME:-}" in
    /*) data=$XDG_DATA_HOME ;;
    *)  if [ -z "${HOME:-}" ]; then echo "HOME is not set" >&2; exit 1; fi
        data=$HOME/.local/share ;;
esac
dest=$data/tomatoclock
program=$dest/tomatoclock

if [ -z "${START_HEADLESS_INSIDE:-}" ]; then
    bash scripts/install-deps.sh
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTOMATO_BUILD_TESTS=OFF -DTOMATO_BUILD_BENCHMARKS=OFF
    cmake --build "$build" -j "$(nproc 2>/dev/null || echo 4)"
    bash scripts/install-program.sh "$PWD/$build" "$dest"

    if [ -n "${DISPLAY:-}" ]; then
        exec "$program"
    fi
    export START_HEADLESS_INSIDE=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0"
fi

# Here on the virtual display: a window manager, the program, the screenshot, the close.
unset QT_QPA_PLATFORM
shot="$PWD/$build/tomatoclock-main-window.png"
openbox >/dev/null 2>&1 &
wm=$!
sleep 1
"$program" &
pid=$!
window=""
for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --pid "$pid" --name "Tavik tomato" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "the main window did not appear" >&2
    kill "$pid" "$wm" 2>/dev/null || true
    exit 1
fi
sleep 2  # let it paint its chart and statistics
import -window "$window" "$shot"
echo "screenshot of the main window: $shot"

# A close request as the user's, then the hard way if it is still there.
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+F4 || true
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
kill "$wm" 2>/dev/null || true
echo "program stopped"
