#!/usr/bin/env bash
# Installs what the build needs, builds the client and the local demo store,
# starts the store on 127.0.0.1 with sample products and opens the client on it.
# The demo keeps its settings, log and installed products in build/demo/home,
# so nothing touches your own folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/install-deps.sh"

build="$root/build/release"
"$root/tools/build.sh" "$build" Release

demo="$root/build/demo"
home="$demo/home"
mkdir -p "$home"

client="$build/vessa_artefacts/Release/vessa"
service="$build/tools/store-service/vessa-store-service"

if [ ! -x "$service" ]; then
    echo "A loja local ainda não existe nesta versão; abrindo o cliente no servidor padrão."
    exec env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" "$client"
fi

if [ ! -f "$demo/data/catalog.json" ]; then
    /usr/bin/python3 "$root/tools/store-service/make-demo-data.py" "$demo/data"
fi

rm -f "$demo/port"
"$service" --data "$demo/data" --port 0 --port-file "$demo/port" > "$demo/service.log" 2>&1 &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true' EXIT

for _ in $(seq 100); do
    [ -s "$demo/port" ] && break
    sleep 0.1
done

if [ ! -s "$demo/port" ]; then
    echo "A loja local não iniciou; veja $demo/service.log" >&2
    exit 1
fi

server="http://127.0.0.1:$(cat "$demo/port")"
echo "Loja de demonstração em $server"
if [ -f "$demo/data/demo-account.json" ]; then
    echo "Conta de demonstração: $(cat "$demo/data/demo-account.json")"
fi

env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" "$client" --servidor "$server"
