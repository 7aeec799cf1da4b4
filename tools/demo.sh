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

# A fixed port keeps the signed-in session across demo runs; any free port if it is taken.
start_service() {
    rm -f "$demo/port"
    "$service" --data "$demo/data" --port "$1" --port-file "$demo/port" > "$demo/service.log" 2>&1 &
    service_pid=$!
    for _ in $(seq 100); do
        [ -s "$demo/port" ] && return 0
        kill -0 "$service_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

if ! start_service 47380 && ! start_service 0; then
    echo "A loja local não iniciou; veja $demo/service.log" >&2
    exit 1
fi
trap 'kill $service_pid 2>/dev/null || true' EXIT

server="http://127.0.0.1:$(cat "$demo/port")"
/usr/bin/python3 - "$demo/data/demo-account.json" "$server" <<'PY'
import json, sys
account = json.load(open(sys.argv[1]))
print(f"Loja de demonstração em {sys.argv[2]}")
print(f"Conta de demonstração: {account['email']}  senha: {account['password']}")
PY

# The client starts on the demo store; it is told again only when the address changed.
settings="$home/.config/Zelvor Labs Vessa/settings.json"
args=()
if [ ! -f "$settings" ]; then
    mkdir -p "$(dirname "$settings")"
    printf '{\r\n  "server": "%s"\r\n}' "$server" > "$settings"
elif ! grep -q "\"server\": \"$server\"" "$settings"; then
    args=(--servidor "$server")
fi

env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_STATE_HOME="$home/.local/state" "$client" "${args[@]}"
