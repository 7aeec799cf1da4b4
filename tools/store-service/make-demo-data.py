#!/usr/bin/python3
"""Builds the demo data folder of the local store service.

    make-demo-data.py DIR                   the whole folder (catalogue, packages, banners, demo account)
    make-demo-data.py --publish-update DIR  publishes the newer Zelvor Gate, for the update-with-backup step
    make-demo-data.py --publish-update --versao V DIR
                                            the same at version V instead (a later update after a declined one)
    make-demo-data.py --windows-installer EXE [--windows-setup SETUP] DIR
                                            the same folder for a Windows client: the applications come as
                                            copies of EXE (the Windows build's vessa-demo-installer.exe), and
                                            the client's own new release is SETUP (the Windows build's
                                            vessa-setup-<version>.exe); without SETUP no client release is
                                            published, as the Linux one cannot run there
    make-demo-data.py --windows-plugin DLL DIR
                                            each plug-in bundle also holds a Windows module, Contents/x86_64-win/
                                            <Bundle>.vst3: a copy of DLL (the Windows build's vessa-demo-plugin.dll)
                                            that names the plug-in's class (kept for later --publish-update runs)

Everything but the demo password is reproducible: packages and pictures come out byte for byte
the same on every run. An existing demo-account.json is kept, so the password stays what it was;
a new one gets a random password unless --demo-password is given.

Debian's Python (/usr/bin/python3) has PIL (package python3-pil), which draws the banners.
"""

import argparse
import io
import json
import math
import os
import random
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
import zipfile

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

BANNER_SIZE = (1600, 900)
ZIP_TIME = (2024, 5, 1, 12, 0, 0)
VENDOR = "Zelvor Labs"

PLUGINS = [
    {
        "slug": "zelvor-gate", "name": "Zelvor Gate", "bundle": "ZelvorGate", "category": "Dinâmica",
        "tagline": "Gate de ruído que respeita o ataque de cada nota",
        "description": "O Zelvor Gate limpa baterias, vozes e guitarras sem cortar os transientes. "
                       "A detecção olha alguns milissegundos à frente do sinal, abre no tempo certo e fecha "
                       "com suavidade, sem estalos. Traz filtro de sidechain, histerese ajustável e um modo "
                       "de duck para abrir espaço na mixagem.",
        "sub": ["Fx", "Dynamics"], "palette": "violet", "motif": "bars", "size": 1_400_000,
        "releases": [("1.2.0", "Novo modo de duck, lookahead com metade da latência e correções de estabilidade.")],
        "update": ("1.3.0", "Medidor de redução de ganho redesenhado, presets para bateria e podcast "
                            "e lookahead de até 10 ms."),
    },
    {
        "slug": "zelvor-comp", "name": "Zelvor Comp", "bundle": "ZelvorComp", "category": "Dinâmica",
        "tagline": "Compressor de barramento com cor analógica",
        "description": "Cola a mixagem como os compressores de console: ataque e release por etapas, "
                       "saturação suave na saída e um controle de mistura paralela. O modo automático "
                       "ajusta o release ao material, do bumbo ao piano.",
        "sub": ["Fx", "Dynamics"], "palette": "amber", "motif": "bars", "size": 1_100_000,
        "releases": [("2.0.1", "Correção do medidor em 96 kHz e carregamento mais rápido dos presets.")],
    },
    {
        "slug": "halo-verb", "name": "Halo Verb", "bundle": "HaloVerb", "category": "Reverb",
        "tagline": "Salas, placas e caudas shimmer em um só reverb",
        "description": "Um reverb algorítmico com doze espaços, de salas pequenas a catedrais, e um modo "
                       "shimmer que soma oitavas à cauda. Pré-delay sincronizado ao andamento, equalização "
                       "da cauda e modulação que mantém o som vivo sem metalizar.",
        "sub": ["Fx", "Reverb"], "palette": "teal", "motif": "rings", "size": 2_300_000,
        "lv2": "halo-verb.lv2",
        "releases": [("1.4.2", "Modo shimmer com afinação de quinta e uso de processador 20% menor.")],
    },
    {
        "slug": "abside", "name": "Abside", "bundle": "Abside", "category": "Reverb",
        "tagline": "Reverb de convolução com igrejas e teatros brasileiros",
        "description": "Respostas ao impulso gravadas em igrejas, teatros e salas de concerto do Brasil, "
                       "com controle de distância, corte de graves e estéreo ajustável. Carregue também "
                       "suas próprias respostas em WAV.",
        "sub": ["Fx", "Reverb"], "palette": "violet", "motif": "rings", "size": 2_700_000,
        "lv2": "abside.lv2",
        "releases": [("1.0.0", "Primeira versão, com 48 espaços gravados.")],
    },
    {
        "slug": "prisma", "name": "Prisma", "bundle": "Prisma", "category": "Síntese",
        "tagline": "Sintetizador wavetable de três osciladores",
        "description": "Três osciladores wavetable, dois filtros em série ou paralelo e uma matriz de "
                       "modulação com oito destinos. Mais de 300 presets, de baixos a pads que se abrem "
                       "lentamente, prontos para tocar.",
        "sub": ["Instrument", "Synth"], "palette": "teal", "motif": "waves", "size": 2_000_000,
        "releases": [("3.1.0", "Editor de wavetables, 60 presets novos e suporte a MPE.")],
    },
    {
        "slug": "orbita", "name": "Órbita", "bundle": "Orbita", "category": "Síntese",
        "tagline": "Síntese granular para texturas e ambiências",
        "description": "Transforma qualquer amostra em nuvens de grãos: densidade, tamanho e espalhamento "
                       "controlados em tempo real, com congelamento e um sequenciador de posição. "
                       "Ideal para trilhas e música ambiente.",
        "sub": ["Instrument", "Synth"], "palette": "amber", "motif": "waves", "size": 900_000,
        "releases": [("0.9.0", "Versão prévia: congelamento de grãos e exportação de presets.")],
    },
]

APPS = [
    {
        "slug": "zelvor-rack", "name": "Zelvor Rack", "bundle": "Zelvor Rack", "category": "Host de plugins",
        "tagline": "Rack de plugins independente para palco e estúdio",
        "description": "Monte cadeias de plugins VST3 sem abrir uma DAW: cenas trocadas por MIDI, "
                       "roteamento livre entre entradas e saídas e um modo de palco com botões grandes. "
                       "Leve o seu timbre para o show em um só arquivo.",
        "palette": "violet", "motif": "rack", "size": 1_600_000,
        "releases": [("2.1.0", "Cenas com transição sem cortes e suporte a controladores MIDI 2.0.")],
    },
    {
        "slug": "zelvor-tune", "name": "Zelvor Tune", "bundle": "Zelvor Tune", "category": "Utilitário",
        "tagline": "Afinador cromático de precisão",
        "description": "Afinação com precisão de um décimo de cent, temperamentos históricos e um modo "
                       "estroboscópico para ajustes finos de instrumentos de corda e teclados.",
        "palette": "teal", "motif": "rack", "size": 600_000,
        "releases": [("1.0.3", "Novo modo estroboscópico e calibração de lá entre 415 e 466 Hz.")],
    },
    {
        "slug": "zelvor-studio", "name": "Zelvor Studio", "bundle": "Zelvor Studio", "category": "Produção",
        "tagline": "Em breve: a estação de trabalho da Zelvor Labs",
        "description": "Gravação, edição e mixagem com os processadores da Zelvor Labs integrados. "
                       "Ainda em desenvolvimento; assine a lista para testar a versão prévia.",
        "palette": "amber", "motif": "rack", "size": 0,
        "releases": [],
    },
]

CLIENT = {"version": "1.1.0"}

# The large catalogue (--grande): 16 plug-in categories, long names and texts,
# letters beyond Latin-1, and a few products without a banner, for trying the
# screens with real data.
LARGE_CATEGORIES = ["Dinâmica", "Reverb", "Síntese", "Delay e eco", "Equalização", "Saturação e distorção",
                    "Modulação", "Masterização", "Restauração de áudio", "Espacialização", "Bateria e percussão",
                    "Guitarra e baixo", "Vozes", "Análise e medição", "Utilitários de roteamento",
                    "Amostradores e instrumentos virtuais"]
LARGE_NAMES = ["Dvořák Strings", "Łukasz Tape", "Źródło Verb", "Şehir Delay", "Göğüs Comp", "Erdős EQ",
               "Čarodějnice", "Órbita Nova", "Halo Verb Ultra Estendido", "Pulsar", "Aurora Bus",
               "Granito", "Maré Alta", "Vértice", "Cometa", "Farol", "Nébula", "Quasar Drive",
               "Ressonância Profunda Multibanda", "Sertão Amp", "Caatinga", "Tempestade", "Lumen",
               "Cordel", "Vento Sul", "Brasa", "Serra", "Pampa", "Ímã", "Eclipse Total"]
LARGE_APPS = ["Zelvor Rack", "Zelvor Tune", "Zelvor Studio", "Zelvor Librarian", "Zelvor Sessão ao Vivo",
              "Zelvor Medidor de Loudness Profissional", "Zelvor Conversor", "Zelvor Ensaio"]
LARGE_TEXT = ("Um processador pensado para sessões longas e exigentes: cada controle responde sem atraso, "
              "os presets cobrem do estúdio caseiro ao palco e a interface se adapta a telas grandes e "
              "pequenas. Traz oversampling de até 16 vezes, compensação automática de ganho, modo "
              "mid/side, histórico de desfazer, comparação A/B e um manual completo em português, com "
              "exemplos de uso para bateria, vozes, baixo e mixagens inteiras.")


def large_catalogue():
    plugins, apps = [], []
    palettes, motifs = ["violet", "teal", "amber"], ["bars", "rings", "waves"]
    for i, name in enumerate(LARGE_NAMES + ["Estúdio %02d" % n for n in range(2)]):
        slug = "grande-%02d" % i if i else "zelvor-gate"
        plugin = {
            "slug": slug, "name": "Zelvor Gate" if i == 0 else name,
            "bundle": "ZelvorGate" if i == 0 else "Grande%02d" % i,
            "category": LARGE_CATEGORIES[i % len(LARGE_CATEGORIES)],
            "tagline": "Um subtítulo comprido que descreve o produto em detalhes e não cabe na linha do cartão",
            "description": LARGE_TEXT * (2 if i == 0 else 1), "sub": ["Fx"], "palette": palettes[i % 3], "motif": motifs[i % 3],
            "size": 60_000 + 1000 * i,
            "releases": [("1.2.0" if i == 0 else "%d.%d.%d" % (1 + i % 12, i % 10, i % 7),
                          "Correções de estabilidade e presets novos. " * 3)],
            "no_banner": i % 11 == 5,
        }
        if i == 0:
            plugin["update"] = ("1.3.0", "Medidor de redução de ganho redesenhado.")
        plugins.append(plugin)
    for i, name in enumerate(LARGE_APPS):
        apps.append({
            "slug": "app-grande-%02d" % i, "name": name, "bundle": "App Grande %02d" % i,
            "category": "Aplicativo", "tagline": "Aplicativo independente com um subtítulo longo de verdade",
            "description": LARGE_TEXT, "palette": palettes[i % 3], "motif": "rack", "size": 50_000 + 1000 * i,
            "releases": [] if i == 2 else [("2.%d.0" % i, "Melhorias gerais.")],
            "no_banner": i == 4,
        })
    return plugins, apps

PALETTES = {
    "violet": {"deep": (14, 9, 36), "mid": (54, 24, 112), "glow": [(139, 92, 246), (181, 123, 255), (45, 212, 191)],
               "line": (214, 190, 255), "accent": (251, 191, 36)},
    "teal":   {"deep": (6, 20, 28), "mid": (12, 74, 84), "glow": [(20, 184, 166), (45, 212, 191), (139, 92, 246)],
               "line": (186, 246, 236), "accent": (251, 191, 36)},
    "amber":  {"deep": (24, 12, 20), "mid": (92, 42, 24), "glow": [(245, 158, 11), (251, 191, 36), (139, 92, 246)],
               "line": (255, 232, 186), "accent": (45, 212, 191)},
}


# ---------------------------------------------------------------------------------------------
# Writing files

def write_atomically(path, data, mode=0o644):
    """Writes through a temporary file in the same folder, so readers never see half a file."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, temporary = tempfile.mkstemp(prefix=".tmp-", dir=os.path.dirname(path))
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.unlink(temporary)
        raise


def json_bytes(value):
    return (json.dumps(value, ensure_ascii=False, indent=2) + "\n").encode("utf-8")


def pseudo_random_bytes(seed, size):
    return random.Random(seed).randbytes(size)


def publish_release(data_dir, slug, version, file_name, content, notes, package):
    """A release folder; release.json comes last, so the service only sees it once it is complete."""
    folder = os.path.join(data_dir, "packages", slug, version)
    write_atomically(os.path.join(folder, file_name), content, 0o755 if package == "installer" else 0o644)
    write_atomically(os.path.join(folder, "release.json"),
                     json_bytes({"file": file_name, "notes": notes, "package": package}))


# ---------------------------------------------------------------------------------------------
# Plug-in packages: a zipped VST3 bundle at the top level of the archive

def zip_entry(zf, name, data, mode):
    info = zipfile.ZipInfo(name, ZIP_TIME)
    info.create_system = 3
    if name.endswith("/"):
        info.external_attr = ((stat.S_IFDIR | mode) << 16) | 0x10
        zf.writestr(info, b"")
    else:
        info.external_attr = (stat.S_IFREG | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        zf.writestr(info, data)


def module_info(plugin, version):
    # "Version" of the module comes first: the client reads the first "Version" key it finds.
    return {
        "Name": plugin["name"],
        "Version": version,
        "Factory Info": {"Vendor": VENDOR, "URL": "https://zelvorlabs.test", "E-Mail": "suporte@zelvorlabs.test",
                         "Flags": {"Classes Discardable": False, "Component Non Discardable": False,
                                   "Unicode": True}},
        "Compatibility": [],
        "Classes": [{
            "CID": pseudo_random_bytes("cid:" + plugin["slug"], 16).hex().upper(),
            "Category": "Audio Module Class",
            "Name": plugin["name"],
            "Vendor": VENDOR,
            "Version": version,
            "SDKVersion": "VST 3.7.9",
            "Sub Categories": plugin["sub"],
            "Class Flags": 1,
            "Cardinality": 2147483647,
            "Snapshots": [],
        }],
    }


def windows_module(program, plugin):
    """The Windows demo module with the class it names appended, as DemoPlugin.cpp
    reads it: "key=value" lines, then their length in a footer."""
    block = "".join("%s=%s\n" % item for item in (
        ("nome", plugin["name"]), ("cid", module_info(plugin, "")["Classes"][0]["CID"]),
        ("fornecedor", VENDOR))).encode("utf-8")
    return program + block + b"\n#%08x#VESSAPLUG\n" % len(block)


def lv2_version(version):
    """The LV2 numbering of a release: its second and third numbers (the first is the plug-in's URI)."""
    parts = (version.split("-")[0].split(".") + ["0", "0", "0"])[:3]
    return int(parts[1]), int(parts[2])


def lv2_entries(zf, plugin, version):
    """The plug-in's LV2 bundle beside its VST3 one: a manifest that names the plug-in and
    points to its data, which states the version."""
    bundle = plugin["lv2"]
    stem = plugin["bundle"]
    uri = "https://zelvorlabs.com.br/plugins/" + plugin["slug"]
    minor, micro = lv2_version(version)
    prefixes = ("@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n")
    manifest = prefixes + "<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s.so> ;\n    rdfs:seeAlso <%s.ttl> .\n" % (uri, stem, stem)
    data = prefixes + ("<%s>\n    a lv2:Plugin ;\n    doap:name \"%s\" ;\n    lv2:minorVersion %d ;\n"
                       "    lv2:microVersion %d ;\n    lv2:optionalFeature lv2:hardRTCapable .\n"
                       % (uri, plugin["name"], minor, micro))
    zip_entry(zf, bundle + "/", b"", 0o755)
    zip_entry(zf, bundle + "/manifest.ttl", manifest.encode("utf-8"), 0o644)
    zip_entry(zf, bundle + "/" + stem + ".ttl", data.encode("utf-8"), 0o644)
    zip_entry(zf, bundle + "/" + stem + ".so", pseudo_random_bytes(plugin["slug"] + ":lv2:" + version, 65536), 0o755)


def plugin_zip(plugin, version, windows_plugin=None):
    bundle = plugin["bundle"] + ".vst3"
    library = pseudo_random_bytes(plugin["slug"] + ":" + version, plugin["size"])
    folders = ["", "Contents/", "Contents/Resources/", "Contents/x86_64-linux/"]
    if windows_plugin is not None:
        folders.append("Contents/x86_64-win/")
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for folder in folders:
            zip_entry(zf, bundle + "/" + folder, b"", 0o755)
        zip_entry(zf, bundle + "/Contents/Resources/moduleinfo.json",
                  json_bytes(module_info(plugin, version)), 0o644)
        zip_entry(zf, bundle + "/Contents/x86_64-linux/" + plugin["bundle"] + ".so", library, 0o755)
        if windows_plugin is not None:
            zip_entry(zf, bundle + "/Contents/x86_64-win/" + plugin["bundle"] + ".vst3",
                      windows_module(windows_plugin, plugin), 0o755)
        if "lv2" in plugin:
            lv2_entries(zf, plugin, version)
    return out.getvalue()


# ---------------------------------------------------------------------------------------------
# Application installers: shell scripts that take the silent switches of the real installers

INSTALLER = r"""#!/bin/sh
# Instalador de demonstração: @NAME@ @VERSION@ (Zelvor Labs).
# Opções aceitas: /VERYSILENT /SILENT /SUPPRESSMSGBOXES /NORESTART /SP-; as demais são ignoradas.
# Instala em ~/.local/opt/@BUNDLE@ e registra uma entrada em $XDG_DATA_HOME/applications
# com o desinstalador unins000.sh.
set -u

BUNDLE='@BUNDLE@'
VERSION='@VERSION@'
ENTRY_FILE='@ENTRY@'

quiet=0
for arg in "$@"; do
    case "$(printf '%s' "$arg" | tr '[:lower:]' '[:upper:]')" in
        /VERYSILENT|/SILENT) quiet=1 ;;
    esac
done

say() { [ "$quiet" = 1 ] || printf '%s\n' "$*"; }
fail() { printf 'Instalador de %s: %s\n' "$BUNDLE" "$*" >&2; exit 1; }

[ -n "${HOME:-}" ] || fail "HOME não está definido."

data_home=${XDG_DATA_HOME:-}
case "$data_home" in
    /*) ;;
    *) data_home="$HOME/.local/share" ;;
esac

install_dir="$HOME/.local/opt/$BUNDLE"
entry_dir="$data_home/applications"
entry="$entry_dir/$ENTRY_FILE"

# A value in single quotes for the generated uninstaller.
quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }

say "Instalando $BUNDLE $VERSION em $install_dir..."
mkdir -p "$install_dir" "$entry_dir" || fail "não consegui criar $install_dir."

cat > "$install_dir/.$BUNDLE.new" <<'PROGRAM'
#!/bin/sh
echo "@NAME@ @VERSION@: aplicativo de demonstração da Zelvor Labs."
PROGRAM
chmod 755 "$install_dir/.$BUNDLE.new" && mv -f "$install_dir/.$BUNDLE.new" "$install_dir/$BUNDLE" \
    || fail "não consegui gravar o programa."

sed -n '/^__RECURSOS__$/,$p' "$0" | tail -n +2 > "$install_dir/recursos.dat" \
    || fail "não consegui gravar os recursos."

{
    echo '#!/bin/sh'
    echo "# Desinstalador de demonstração: $BUNDLE $VERSION."
    echo 'set -u'
    echo "install_dir=$(quote "$install_dir")"
    echo "program=$(quote "$install_dir/$BUNDLE")"
    echo "entry=$(quote "$entry")"
    cat <<'UNINSTALL'
quiet=0
for arg in "$@"; do
    case "$(printf '%s' "$arg" | tr '[:lower:]' '[:upper:]')" in
        /VERYSILENT|/SILENT) quiet=1 ;;
    esac
done
say() { [ "$quiet" = 1 ] || printf '%s\n' "$*"; }

say "Removendo $program..."
rm -f "$program" "$install_dir/recursos.dat" "$entry"
if [ -e "$program" ] || [ -e "$entry" ]; then
    echo "Não consegui remover todos os arquivos." >&2
    exit 1
fi
rm -f "$install_dir/unins000.sh"
rmdir "$install_dir" 2>/dev/null || true
say "Pronto."
exit 0
UNINSTALL
} > "$install_dir/unins000.sh.new" || fail "não consegui gravar o desinstalador."
chmod 755 "$install_dir/unins000.sh.new" && mv -f "$install_dir/unins000.sh.new" "$install_dir/unins000.sh" \
    || fail "não consegui gravar o desinstalador."

# Exec follows the desktop entry quoting rules; the uninstall command those of a command line.
exec_path=$(printf '%s' "$install_dir/$BUNDLE" | sed 's/[\\"`$]/\\&/g; s/\\/\\\\/g')
{
    echo '[Desktop Entry]'
    echo 'Type=Application'
    echo "Name=$BUNDLE"
    echo 'Comment=@TAGLINE@'
    echo "Exec=\"$exec_path\""
    echo 'Terminal=false'
    echo 'Categories=AudioVideo;Audio;'
    echo "X-DisplayVersion=$VERSION"
    echo "X-InstallLocation=$install_dir"
    echo "X-UninstallString=\"$install_dir/unins000.sh\""
} > "$entry.new" && mv -f "$entry.new" "$entry" || fail "não consegui gravar $entry."

say "$BUNDLE $VERSION instalado."
exit 0
__RECURSOS__
"""

CLIENT_INSTALLER = r"""#!/bin/sh
# Instalador de demonstração do Zelvor Labs Vessa @VERSION@.
# Não instala nada: anota as opções recebidas e avisa. Assim a demonstração da
# atualização automática nunca substitui o Vessa instalado.
log=${VESSA_DEMO_UPDATE_LOG:-}
if [ -z "$log" ]; then
    state_home=${XDG_STATE_HOME:-}
    case "$state_home" in
        /*) ;;
        *) state_home="${HOME:-/tmp}/.local/state" ;;
    esac
    log="$state_home/vessa-demo/atualizacao.log"
fi

mkdir -p "$(dirname "$log")" 2>/dev/null
{
    printf '%s vessa-setup-@VERSION@' "$(date '+%Y-%m-%d %H:%M:%S')"
    for arg in "$@"; do printf ' [%s]' "$arg"; done
    printf '\n'
} >> "$log" 2>/dev/null

message="Vessa @VERSION@ (demonstração): o instalador foi chamado com \"$*\". Nada foi substituído."
if command -v notify-send >/dev/null 2>&1 && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    notify-send "Atualização do Vessa" "$message" >/dev/null 2>&1 || true
fi
printf '%s\n' "$message"
exit 0
"""


def fill(template, values):
    for key, value in values.items():
        template = template.replace("@" + key + "@", value)
    return template


def app_installer(app, version):
    script = fill(INSTALLER, {"NAME": app["name"], "BUNDLE": app["bundle"], "VERSION": version,
                              "ENTRY": "zelvorlabs-" + app["slug"] + ".desktop", "TAGLINE": app["tagline"]})
    # The resources the installer unpacks, as text lines after its last command.
    resources = pseudo_random_bytes(app["slug"] + ":" + version, app["size"]).hex()
    lines = "\n".join(resources[i:i + 76] for i in range(0, len(resources), 76))
    return script.encode("utf-8") + lines.encode("ascii") + b"\n"


def windows_app_installer(program, app, version):
    """The Windows demo installer with the product it installs appended as its
    DemoInstaller.cpp reads it: "key=value" lines, then their length in a footer."""
    block = "".join("%s=%s\n" % item for item in (("nome", app["name"]), ("bundle", app["bundle"]),
                                                     ("versao", version))).encode("utf-8")
    return program + block + b"\n#%08x#VESSADEMO\n" % len(block)


def file_stem(name):
    return "".join(c for c in name if c.isalnum())


# ---------------------------------------------------------------------------------------------
# Banners

def find_font(explicit):
    if explicit and not os.path.isfile(explicit):
        sys.exit("make-demo-data: no font at " + explicit)
    # DejaVu comes with Debian's fonts-dejavu-core; --font can name the brand's Montserrat instead.
    for path in (explicit, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"):
        if path and os.path.isfile(path):
            return path
    return None


def load_font(path, size):
    if path:
        return ImageFont.truetype(path, size)
    return ImageFont.load_default()


_grain = []


def grain():
    """One layer of faint noise, made once and shared by all pictures."""
    if not _grain:
        noise = Image.effect_noise(BANNER_SIZE, 18).convert("RGBA")
        noise.putalpha(10)
        _grain.append(noise)
    return _grain[0]


def banner(product, kind_label, font_path):
    width, height = BANNER_SIZE
    rng = random.Random("banner:" + product["slug"])
    palette = PALETTES[product["palette"]]

    # Soft light: glowing blobs drawn small, blurred, then scaled up, which keeps gradients smooth.
    small = (width // 4, height // 4)
    base = Image.new("RGB", small, palette["deep"])
    draw = ImageDraw.Draw(base)
    for y in range(small[1]):
        t = y / small[1]
        c = tuple(int(palette["deep"][i] * (1 - t) + palette["mid"][i] * t * 0.7) for i in range(3))
        draw.line([(0, y), (small[0], y)], fill=c)

    glow = Image.new("RGB", small, (0, 0, 0))
    gdraw = ImageDraw.Draw(glow)
    for i in range(7):
        colour = palette["glow"][i % len(palette["glow"])]
        cx = rng.uniform(0.35, 1.0) * small[0]
        cy = rng.uniform(-0.1, 1.0) * small[1]
        r = rng.uniform(0.12, 0.32) * small[0]
        strength = rng.uniform(0.35, 0.8)
        gdraw.ellipse([cx - r, cy - r * 0.7, cx + r, cy + r * 0.7],
                      fill=tuple(int(v * strength) for v in colour))
    glow = glow.filter(ImageFilter.GaussianBlur(small[0] / 14))
    picture = ImageChops.add(base, glow).resize(BANNER_SIZE, Image.BICUBIC)

    # Line work in the product's motif, drawn twice as large and scaled down for smooth edges.
    scale = 2
    overlay = Image.new("RGBA", (width * scale, height * scale), (0, 0, 0, 0))
    odraw = ImageDraw.Draw(overlay)
    line = palette["line"]
    motif = product["motif"]

    if motif == "waves":
        for k in range(14):
            amp = (60 + 14 * k) * scale
            phase = rng.uniform(0, math.tau)
            freq = rng.uniform(1.4, 2.4)
            points = []
            for x in range(0, width * scale + 1, 8):
                u = x / (width * scale)
                y = height * scale * (0.30 + 0.012 * k) + amp * math.sin(u * math.tau * freq + phase) * (0.3 + u)
                points.append((x, y))
            odraw.line(points, fill=line + (int(40 + 9 * k),), width=2 * scale)
    elif motif == "rings":
        cx, cy = width * scale * 0.74, height * scale * 0.40
        for k in range(18):
            r = (40 + k * 38) * scale
            alpha = int(150 * (1 - k / 18) + 20)
            odraw.ellipse([cx - r, cy - r, cx + r, cy + r], outline=line + (alpha,), width=2 * scale)
        for k in range(40):
            a = rng.uniform(0, math.tau)
            d = rng.uniform(80, 700) * scale
            s = rng.uniform(2, 6) * scale
            x, y = cx + d * math.cos(a), cy + d * math.sin(a) * 0.8
            odraw.ellipse([x - s, y - s, x + s, y + s], fill=palette["accent"] + (rng.randint(60, 180),))
    elif motif == "bars":
        count = 64
        left, right = width * scale * 0.52, width * scale * 0.97
        step = (right - left) / count
        for k in range(count):
            u = k / count
            envelope = math.exp(-((u - 0.3) ** 2) / 0.02) + 0.55 * math.exp(-((u - 0.72) ** 2) / 0.01)
            h = (30 + 410 * envelope * rng.uniform(0.6, 1.0)) * scale
            x = left + k * step
            mid = height * scale * 0.34
            colour = palette["accent"] if envelope > 0.8 else line
            odraw.rounded_rectangle([x, mid - h / 2, x + step * 0.55, mid + h / 2], radius=int(step * 0.25),
                                    fill=colour + (int(70 + 110 * min(1.0, envelope)),))
        threshold = height * scale * 0.34 - 120 * scale
        odraw.line([(left, threshold), (right, threshold)], fill=palette["accent"] + (160,), width=2 * scale)
    else:  # rack
        top = height * scale * 0.08
        for k in range(5):
            y = top + k * 100 * scale
            x0, x1 = width * scale * 0.46, width * scale * 0.95
            odraw.rounded_rectangle([x0, y, x1, y + 86 * scale], radius=10 * scale,
                                    outline=line + (110,), width=2 * scale, fill=(255, 255, 255, 14))
            for j in range(rng.randint(3, 7)):
                kx = x0 + (60 + j * 110) * scale
                if kx > x1 - 60 * scale:
                    break
                odraw.ellipse([kx - 22 * scale, y + 21 * scale, kx + 22 * scale, y + 65 * scale],
                              outline=line + (150,), width=2 * scale)
            led = palette["accent"] if k % 2 == 0 else palette["glow"][0]
            odraw.ellipse([x1 - 44 * scale, y + 36 * scale, x1 - 30 * scale, y + 50 * scale], fill=led + (230,))

    overlay = overlay.reduce(scale)
    picture = picture.convert("RGBA")
    picture.alpha_composite(overlay)

    # Darker towards the left, where the text sits.
    ramp = Image.new("L", (width, 1))
    ramp.putdata([int(150 * max(0.0, 1 - x / (width * 0.62)) ** 1.6) for x in range(width)])
    shade = ramp.resize(BANNER_SIZE, Image.NEAREST)
    dark = Image.new("RGBA", BANNER_SIZE, palette["deep"] + (255,))
    picture = Image.composite(dark, picture, shade)

    text = ImageDraw.Draw(picture)
    caption_font = load_font(font_path, 34)
    title_font = load_font(font_path, 132)
    caption = ("ZELVOR LABS  •  " + kind_label).upper()
    text.text((112, 560), caption, font=caption_font, fill=palette["accent"] + (235,))
    text.text((106, 612), product["name"], font=title_font, fill=(0, 0, 0, 120))
    text.text((100, 604), product["name"], font=title_font, fill=(250, 248, 255, 255))

    # A little grain keeps the gradients from banding in the JPEG.
    picture.alpha_composite(grain())

    out = io.BytesIO()
    picture.convert("RGB").save(out, "JPEG", quality=90, optimize=True, progressive=True)
    return out.getvalue()


# ---------------------------------------------------------------------------------------------

def product_entry(product, kind):
    entry = {
        "slug": product["slug"],
        "name": product["name"],
        "kind": kind,
        "category": product["category"],
        "tagline": product["tagline"],
        "description": product["description"],
        "bundle": product["bundle"] + (".vst3" if kind == "plugin" else ""),
        "install_args": "",
        "banner": "" if product.get("no_banner") else product["slug"] + ".jpg",
    }
    # The LV2 bundle the same package carries beside the VST3 one.
    if "lv2" in product:
        entry["lv2_bundle"] = product["lv2"]
    return entry


# The Windows module given to a whole build is kept beside the data, so that an update
# published later carries it too.
WINDOWS_PLUGIN_COPY = "windows-demo-plugin.dll"


def publish_plugin(data_dir, plugin, version, notes):
    windows_plugin = None
    if os.path.isfile(os.path.join(data_dir, WINDOWS_PLUGIN_COPY)):
        with open(os.path.join(data_dir, WINDOWS_PLUGIN_COPY), "rb") as f:
            windows_plugin = f.read()
    publish_release(data_dir, plugin["slug"], version, file_stem(plugin["bundle"]) + "-" + version + ".zip",
                    plugin_zip(plugin, version, windows_plugin), notes, "zip")


def write_demo_account(data_dir, email, password):
    path = os.path.join(data_dir, "demo-account.json")
    if os.path.exists(path) and password is None:
        return False
    account = {"name": "Conta de demonstração", "email": email,
               "password": password or secrets.token_urlsafe(12), "admin": True}
    write_atomically(path, json_bytes(account), 0o600)
    return True


def build(data_dir, font_path, email, password, plugins=PLUGINS, apps=APPS, windows_installer=None,
          windows_setup=None, windows_plugin=None):
    os.makedirs(data_dir, exist_ok=True)
    if windows_plugin is not None:
        write_atomically(os.path.join(data_dir, WINDOWS_PLUGIN_COPY), windows_plugin)
    elif os.path.exists(os.path.join(data_dir, WINDOWS_PLUGIN_COPY)):
        os.remove(os.path.join(data_dir, WINDOWS_PLUGIN_COPY))

    # Packages and banners are rebuilt from scratch; accounts and the demo account stay.
    for folder in ("packages", "banners"):
        shutil.rmtree(os.path.join(data_dir, folder), ignore_errors=True)

    products = []
    for plugin in plugins:
        products.append(product_entry(plugin, "plugin"))
        for version, notes in plugin["releases"]:
            publish_plugin(data_dir, plugin, version, notes)
        if not plugin.get("no_banner"):
            write_atomically(os.path.join(data_dir, "banners", plugin["slug"] + ".jpg"),
                             banner(plugin, "plugin VST3  •  " + plugin["category"], font_path))

    for app in apps:
        products.append(product_entry(app, "app"))
        for version, notes in app["releases"]:
            if windows_installer is not None:
                publish_release(data_dir, app["slug"], version,
                                file_stem(app["bundle"]) + "-" + version + "-setup.exe",
                                windows_app_installer(windows_installer, app, version), notes, "installer")
            else:
                publish_release(data_dir, app["slug"], version,
                                file_stem(app["bundle"]) + "-" + version + "-setup.sh",
                                app_installer(app, version), notes, "installer")
        if not app.get("no_banner"):
            write_atomically(os.path.join(data_dir, "banners", app["slug"] + ".jpg"),
                             banner(app, "aplicativo", font_path))

    # The client's own release: the Windows setup for a Windows client, else the
    # script that only records that it ran.
    version = CLIENT["version"]
    if windows_setup is not None:
        publish_release(data_dir, "vessa", version, "vessa-setup-" + version + ".exe", windows_setup,
                        "Nova versão do cliente (demonstração).", "installer")
    elif windows_installer is None:
        publish_release(data_dir, "vessa", version, "vessa-setup-" + version + ".sh",
                        fill(CLIENT_INSTALLER, {"VERSION": version}).encode("utf-8"),
                        "Nova versão do cliente (demonstração).", "installer")

    write_atomically(os.path.join(data_dir, "catalog.json"), json_bytes({"products": products}))
    created = write_demo_account(data_dir, email, password)

    with open(os.path.join(data_dir, "demo-account.json"), encoding="utf-8") as f:
        account = json.load(f)
    print("demo data in " + data_dir)
    print("demo account: " + account["email"] + (" (new password)" if created else " (kept)")
          + "; password in demo-account.json")


def publish_client_package(data_dir, deb_path):
    """The client's own Debian package, under the slug a packaged client asks for
    ("vessa-deb"), at the version the store announces."""
    if not os.path.isfile(os.path.join(data_dir, "catalog.json")):
        sys.exit("make-demo-data: " + data_dir + " has no catalog.json; build it first")
    with open(deb_path, "rb") as f:
        content = f.read()
    version = CLIENT["version"]
    publish_release(data_dir, "vessa-deb", version, os.path.basename(deb_path), content,
                    "Nova versão do cliente (demonstração, pacote Debian).", "installer")
    print("published vessa-deb " + version + ": " + os.path.basename(deb_path))
    sign_targets(data_dir)


def sign_targets(data_dir):
    """Signs the newest releases as the next targets, when the data folder has a
    signed repository: tuf/publicar.json names the signing tool and the folder of
    the offline keys (never inside the data folder)."""
    path = os.path.join(data_dir, "tuf", "publicar.json")
    if not os.path.isfile(path):
        return
    with open(path, encoding="utf-8") as f:
        signing = json.load(f)
    subprocess.run([signing["tool"], "assinar-alvos", "--chaves", signing["keys"], "--dados", data_dir], check=True)
    print("signed the targets")


def publish_update(data_dir, plugins=PLUGINS, version_given=None):
    if not os.path.isfile(os.path.join(data_dir, "catalog.json")):
        sys.exit("make-demo-data: " + data_dir + " has no catalog.json; build it first")
    for plugin in plugins:
        if "update" in plugin:
            version, notes = plugin["update"]
            version = version_given or version
            publish_plugin(data_dir, plugin, version, notes)
            print("published " + plugin["slug"] + " " + version)
    sign_targets(data_dir)


def main():
    parser = argparse.ArgumentParser(description="Builds the demo data folder of vessa-store-service.")
    parser.add_argument("data_dir", metavar="DIR")
    parser.add_argument("--publish-update", action="store_true",
                        help="only publish the newer version of the plug-in that has one")
    parser.add_argument("--versao", metavar="VERSION", help="with --publish-update: publish this version instead")
    parser.add_argument("--publish-client-deb", metavar="DEB",
                        help="only publish this Debian package of the client, for a packaged client's update")
    parser.add_argument("--windows-installer", metavar="EXE",
                        help="for a Windows client: the applications' installers are copies of this program")
    parser.add_argument("--windows-setup", metavar="SETUP",
                        help="with --windows-installer: the client's own new release is this Windows setup")
    parser.add_argument("--windows-plugin", metavar="DLL",
                        help="each plug-in also holds this Windows module (the Windows build's vessa-demo-plugin.dll)")
    parser.add_argument("--demo-email", default="demo@zelvorlabs.test")
    parser.add_argument("--demo-password", help="set this password instead of keeping or generating one")
    parser.add_argument("--font", help="TrueType font for the banner texts")
    parser.add_argument("--grande", action="store_true",
                        help="a large catalogue instead: 40 products in 16 categories, long texts, some without banner")
    args = parser.parse_args()

    data_dir = os.path.abspath(args.data_dir)
    plugins, apps = large_catalogue() if args.grande else (PLUGINS, APPS)
    if args.publish_client_deb:
        publish_client_package(data_dir, os.path.abspath(args.publish_client_deb))
    elif args.publish_update:
        publish_update(data_dir, plugins, args.versao)
    else:
        windows_installer = windows_setup = None
        if args.windows_setup and not args.windows_installer:
            sys.exit("make-demo-data: --windows-setup goes with --windows-installer")
        if args.windows_installer:
            with open(args.windows_installer, "rb") as f:
                windows_installer = f.read()
        if args.windows_setup:
            with open(args.windows_setup, "rb") as f:
                windows_setup = f.read()
        windows_plugin = None
        if args.windows_plugin:
            with open(args.windows_plugin, "rb") as f:
                windows_plugin = f.read()
        build(data_dir, find_font(args.font), args.demo_email, args.demo_password, plugins, apps, windows_installer,
              windows_setup, windows_plugin)


if __name__ == "__main__":
    main()
