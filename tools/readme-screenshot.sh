#!/usr/bin/env bash
# Makes docs/vessa.png, the README's picture: the demo store's plug-ins, signed in
# with the demo account, drawn by the client's own screenshot run.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/demo-lib.sh"

build_demo
start_demo_store
mkdir -p "$root/docs"

# The window is the screen less 80 px each way: 1440 x 940 gives a 1360 x 860 picture.
xvfb-run -a -s "-screen 0 1440x940x24" env HOME="$home/shot" XDG_CONFIG_HOME="$home/shot/.config" \
    XDG_DATA_HOME="$home/shot/.local/share" XDG_STATE_HOME="$home/shot/.local/state" \
    "$client" --servidor "$server" --login "$(demo_account email)" "$(demo_account password)" \
    --tela "$root/docs/vessa.png" plugins
