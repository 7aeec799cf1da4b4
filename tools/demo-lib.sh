# Shared by tools/demo.sh and tools/readme-screenshot.sh: the local demo store.
# Expects $root; sets $build, $demo, $home, $client, $service, and after
# start_demo_store also $server and $service_pid.

build="$root/build/release"
demo="$root/build/demo"
home="$demo/home"
client="$build/vessa_artefacts/Release/vessa"
service="$build/tools/store-service/vessa-store-service"
signer="$build/tools/store-service/vessa-tuf"
# The demo's root and targets keys, kept outside the data folder the store serves.
offline_keys="$demo/chaves-offline"
# The root the client trusts for the demo store.
demo_root="$demo/data/tuf/metadata/1.root.json"

build_demo() {
    "$root/tools/install-deps.sh"
    "$root/tools/build.sh" "$build" Release -DVESSA_BUILD_TESTS=OFF
    mkdir -p "$home"

    if [ ! -f "$demo/data/catalog.json" ]; then
        /usr/bin/python3 "$root/tools/store-service/make-demo-data.py" "$demo/data"
    fi

    # Signed metadata: the keys and the first root once; each publish then signs the targets.
    if [ ! -f "$demo_root" ]; then
        "$signer" iniciar --chaves "$offline_keys" --dados "$demo/data"
        printf '{"tool": "%s", "keys": "%s"}\n' "$signer" "$offline_keys" > "$demo/data/tuf/publicar.json"
    fi

    # The client's own .deb, which the store hands to a copy that dpkg installed.
    rm -f "$build"/vessa_*.deb
    (cd "$build" && cpack -G DEB >/dev/null)
    /usr/bin/python3 "$root/tools/store-service/make-demo-data.py" \
        --publish-client-deb "$(ls "$build"/vessa_*.deb)" "$demo/data" >/dev/null
}

# Starts the store on the given port (0: any free one).
start_service_on() {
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

# A fixed port keeps the signed-in session across demo runs; any free port if it is taken.
start_demo_store() {
    if ! start_service_on 47380 && ! start_service_on 0; then
        echo "A loja local não iniciou; veja $demo/service.log" >&2
        exit 1
    fi
    trap 'kill $service_pid 2>/dev/null || true' EXIT
    server="http://127.0.0.1:$(cat "$demo/port")"
}

demo_account() {
    /usr/bin/python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); print(a[sys.argv[2]])' \
        "$demo/data/demo-account.json" "$1"
}

# Runs the client with the demo's own folders, so nothing touches the user's.
run_client() {
    env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_STATE_HOME="$home/.local/state" "$client" "$@"
}
