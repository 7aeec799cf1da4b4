#!/usr/bin/env bash
# Installs what the build needs, builds the client and the local demo store,
# starts the store on 127.0.0.1 with sample products and opens the client on it.
# The demo keeps its settings, log and installed products in build/demo/home,
# so nothing touches your own folders.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/tools/demo-lib.sh"

build_demo
start_demo_store

echo "Loja de demonstração em $server"
echo "Conta de demonstração: $(demo_account email)  senha: $(demo_account password)"
echo "Pasta VST3 da demonstração: $home/.vst3"
echo "Raiz confiada dos metadados assinados: $demo_root (chaves offline em $offline_keys)"

# The client starts on the demo store; it is told again only when the address changed.
settings="$home/.config/Zelvor Labs Vessa/settings.json"
args=()
if [ ! -f "$settings" ]; then
    mkdir -p "$(dirname "$settings")"
    printf '{\r\n  "server": "%s"\r\n}' "$server" > "$settings"
elif ! grep -q "\"server\": \"$server\"" "$settings"; then
    args=(--servidor "$server")
fi

# The client trusts the demo store's signed metadata from its first root, as a user names it.
args+=(--raiz-da-loja "$demo_root")

run_client "${args[@]}"
