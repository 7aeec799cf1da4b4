"""The window as a screen reader on Linux reads and drives it: over the AT-SPI 2
accessibility bus, with Debian's pyatspi, as Orca does.

Run inside a session bus of its own (dbus-run-session), which starts the
accessibility bus and its registry when the first program asks for them:

    dbus-run-session -- /usr/bin/python3 screen_reader_runs.py --vessa V --service S --demo-data G CASE

With VESSA_ACCESSIBLE_TABLE=FILE in the environment the walks write each
interactive object's screen, role, name and description there, one a line.
"""

import ctypes
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_support as e2e  # noqa: E402
from e2e_support import check  # noqa: E402

DEMO_EMAIL = "demo@zelvorlabs.test"
DEMO_PASSWORD = "senha-demo-e2e-1"
APPLICATION = "Zelvor Labs Vessa"

# The roles a person acts on, as AT-SPI names them.
INTERACTIVE = {"push button", "toggle button", "radio button", "check box", "text", "password text", "list item",
               "combo box", "slider", "scroll bar", "menu item", "link"}


def pyatspi_module():
    try:
        import pyatspi
        from gi.repository import Atspi, GLib
        return pyatspi, GLib, Atspi
    except ImportError as error:
        raise e2e.Failure("python3-pyatspi is missing (tools/install-deps.sh installs it): %s" % error)


class Reader:
    """A client of the accessibility bus, with the events it was told."""

    def __init__(self):
        self.pyatspi, self.glib, self.atspi = pyatspi_module()
        self.events = []
        self.pyatspi.Registry.registerEventListener(self.heard, "focus:", "object:state-changed:focused",
                                                    "object:announcement",
                                                    "object:property-change:accessible-description")

    def heard(self, event):
        self.events.append((time.monotonic(), event.type, event.source, event.detail1, event.any_data))

    def pump(self, seconds=0.05):
        """Handles what the bus sent, for a moment."""
        context = self.glib.MainContext.default()
        end = time.monotonic() + seconds

        while time.monotonic() < end:
            if not context.iteration(False):
                time.sleep(0.005)

    def wait_for(self, what, condition, seconds=60):
        deadline = time.monotonic() + seconds

        while time.monotonic() < deadline:
            self.pump()
            try:
                value = condition()
            except Exception:        # an object that went away mid-look: look again
                value = None
            if value:
                return value

        raise e2e.Failure("%s did not happen within %d s" % (what, seconds))

    def application(self):
        desktop = self.pyatspi.Registry.getDesktop(0)

        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == APPLICATION:
                return app

        return None


def walk(node, found=None):
    found = [] if found is None else found
    found.append(node)

    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, found)

    return found


def states(reader, node):
    state = node.getState()
    names = {"focusable": reader.pyatspi.STATE_FOCUSABLE, "focused": reader.pyatspi.STATE_FOCUSED,
             "enabled": reader.pyatspi.STATE_ENABLED, "checked": reader.pyatspi.STATE_CHECKED,
             "showing": reader.pyatspi.STATE_SHOWING, "visible": reader.pyatspi.STATE_VISIBLE}
    return {name for name, value in names.items() if state.contains(value)}


def find(nodes, role, name):
    matches = [n for n in nodes if n.getRoleName() == role and n.name == name]
    check(matches, "no %s named %r; the tree has %s" % (role, name, [(n.getRoleName(), n.name) for n in nodes]))
    return matches[0]


def check_interactive(reader, nodes, screen, table):
    """Every interactive object has a name and the states a usable control has."""
    controls = [n for n in nodes if n.getRoleName() in INTERACTIVE]
    check(controls, "no interactive object on the %s" % screen)

    for node in controls:
        role, name, have = node.getRoleName(), node.name, states(reader, node)
        check(name.strip() != "", "a %s without a name on the %s" % (role, screen))
        check({"enabled", "showing", "visible"} <= have, "%s %r on the %s is in %s" % (role, name, screen, sorted(have)))
        # Everything the keyboard reaches says so; the scroll bars are reached by the mouse alone.
        if role != "scroll bar":
            check("focusable" in have, "%s %r on the %s is not focusable" % (role, name, screen))

    if table is not None:
        table.extend((screen, n.getRoleName(), n.name, n.description) for n in nodes)

    focused = [(n.getRoleName(), n.name) for n in nodes if "focused" in states(reader, n)]
    check(len(focused) <= 1, "%s all say they have the focus on the %s" % (focused, screen))
    return controls


def do_action(node, name):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    check(name in names, "%s %r has the actions %s, not %r" % (node.getRoleName(), node.name, names, name))
    check(action.doAction(names.index(name)), "the %r action of %r was refused" % (name, node.name))


def set_text(node, text):
    check(node.queryEditableText().setTextContents(text), "%r took no text" % node.name)


class Keyboard:
    """Keys typed through the display's test extension (XTest), as a keyboard types them."""

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        check(self.display, "the display cannot be opened")

    def press(self, keysym, shift=False):
        """Presses and releases the key (with Shift held); returns the time just before it went out."""
        code = self.x11.XKeysymToKeycode(self.display, keysym)
        shift_code = self.x11.XKeysymToKeycode(self.display, SHIFT)
        sent = time.monotonic()

        # Each key held a moment, as fingers do: events all stamped at one instant can be
        # taken for the keyboard's repeat.
        if shift:
            self.xtest.XTestFakeKeyEvent(self.display, shift_code, 1, 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 1, 10 if shift else 0)
        self.xtest.XTestFakeKeyEvent(self.display, code, 0, 30)
        if shift:
            self.xtest.XTestFakeKeyEvent(self.display, shift_code, 0, 10)
        self.x11.XFlush(self.display)
        return sent

    def close(self):
        self.x11.XCloseDisplay(self.display)


TAB, SHIFT = 0xff09, 0xffe1


def vessa_window():
    deadline = time.monotonic() + 60

    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % APPLICATION], capture_output=True, timeout=30)
        ids = found.stdout.decode().split()
        if ids:
            return ids[0]
        time.sleep(0.2)

    raise e2e.Failure("no window named %s" % APPLICATION)


#===============================================================================
def sign_in_and_install(args, folder, service):
    reader = Reader()
    table_file = os.environ.get("VESSA_ACCESSIBLE_TABLE")
    table = [] if table_file else None
    client = e2e.start_client(args.vessa, folder, ["--servidor", service.base])

    try:
        app = reader.wait_for("Vessa on the desktop", reader.application)
        window = vessa_window()

        # The login view: named controls, the e-mail field focused, the password's text never given.
        login = reader.wait_for("the login view", lambda: [n for n in walk(app) if n.getRoleName() == "password text"]
                                and walk(app))
        check_interactive(reader, login, "login", table)
        email = find(login, "text", "E-mail")
        password = find(login, "password text", "Senha")
        check("focused" in states(reader, email), "the e-mail field does not have the focus")
        check("checked" in states(reader, find(login, "radio button", "Entrar")), "the sign-in tab is not checked")

        # Tab: the focus event arrives within 100 ms. The display gives the window the
        # keyboard first (no window manager does it here), and the window settles.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=30)
        reader.wait_for("the window active", lambda: reader.pyatspi.STATE_ACTIVE in
                        app.getChildAtIndex(0).getState().getStates() and "focused" in states(reader, email), seconds=20)
        # The first key after that only brings the keyboard into the window (no window
        # manager hands it over) and the focus settles back in the e-mail field; where the
        # keyboard was there already, nothing moves.
        keyboard = Keyboard()
        reader.events.clear()
        keyboard.press(SHIFT)
        try:
            reader.wait_for("the keyboard in the window", lambda: [e for e in reader.events if e[1] == "focus:"
                                                                   and e[2].name == "E-mail"], seconds=5)
        except e2e.Failure:
            pass
        reader.pump(0.5)
        reader.events.clear()

        def focus_events():
            return [e for e in reader.events if e[1].startswith("focus") or (e[1].endswith("focused") and e[3] == 1)]

        # Tab to the password and Shift+Tab back, a few times: the quickest says what the
        # bridge adds, as a machine busy with other work can hold up any single key.
        delays = []
        lost = 0
        fields = {"E-mail": email, "Senha": password}

        def focused_field():
            return next((name for name, node in fields.items() if "focused" in states(reader, node)), None)

        while len(delays) < 6:
            # From whichever field has the focus (the window's own focus handling may have
            # moved it), to the other one: Tab forwards from the e-mail, Shift+Tab back.
            if focused_field() is None:
                email.queryComponent().grabFocus()
            start = reader.wait_for("the focus in a field", focused_field, seconds=10)
            backwards = start == "Senha"
            expected = "E-mail" if backwards else "Senha"
            reader.pump(0.1)
            reader.events.clear()
            pressed = keyboard.press(TAB, shift=backwards)

            try:
                first = reader.wait_for("a focus event", focus_events, seconds=5)[0]
            except e2e.Failure:
                # A key the display dropped moves nothing; a focus that moved unheard is the bridge's fault.
                check("focused" not in states(reader, fields[expected]),
                      "the focus moved to %r with no event after %s" % (expected, delays))
                lost += 1
                check(lost <= 3, "%d keys moved nothing (%s heard before)" % (lost, delays))
                continue

            check(first[2].name == expected, "the first focus event after %s is on %r (heard %s; %s before)"
                  % ("Shift+Tab" if backwards else "Tab", first[2].name,
                     [(e[1], e[2].name, e[3]) for e in reader.events], delays))
            delays.append((first[0] - pressed) * 1000.0)
            reader.wait_for("the focus in %s" % expected, lambda: "focused" in states(reader, fields[expected]), seconds=10)

        keyboard.close()
        print("focus events %s ms after Tab (%d keys lost)" % (", ".join("%.1f" % d for d in delays), lost))
        check(min(delays) < 100.0, "every focus event came 100 ms or more after its key: %s" % delays)

        # Signing in through the bus alone: the two fields' text, then "Entrar".
        set_text(email, DEMO_EMAIL)
        set_text(password, DEMO_PASSWORD)
        text = password.queryText()
        check(text.characterCount == 0 and text.getText(0, -1) == "",
              "the password field gives %d characters: %r" % (text.characterCount, text.getText(0, -1)))
        do_action(find(login, "push button", "Entrar"), "press")

        cards = reader.wait_for("the catalogue", lambda: [n for n in walk(app) if n.getRoleName() == "list item"])
        catalogue = walk(app)
        check_interactive(reader, catalogue, "catalogue", table)
        gate = find(catalogue, "list item", "Zelvor Gate")
        check(gate.description.startswith("Plugin VST3, v") and gate.description.endswith("não instalado"),
              "Zelvor Gate is described as %r" % gate.description)
        check(len(cards) >= 3, "only %d cards" % len(cards))

        # A search: the list shrinks to what matches; one with no result is announced.
        search = find(catalogue, "text", "Buscar plugins e aplicativos")
        set_text(search, "Gate")
        reader.wait_for("the search's result", lambda: [n.name for n in walk(app) if n.getRoleName() == "list item"]
                        == ["Zelvor Gate"], seconds=20)
        reader.events.clear()
        set_text(search, "xyzzy")
        said = reader.wait_for("the empty search announced",
                               lambda: [e for e in reader.events if e[1].startswith("object:announcement")], seconds=20)
        check("Nenhum produto" in str(said[0][4]), "announced %r" % (said[0][4],))
        set_text(search, "Gate")
        gate = reader.wait_for("the card again", lambda: [n for n in walk(app) if n.name == "Zelvor Gate"
                                                          and n.getRoleName() == "list item"])[0]

        # The install, by the card's "press", its download slowed so the progress can be
        # watched; its value is read until the card says it is installed.
        service.fault("/files/zelvor-gate/", "trickle", bytes=100000, millis=150)
        reader.events.clear()
        do_action(gate, "press")
        values = []

        strip = []

        def installed():
            value = gate.queryValue()
            values.append((value.currentValue, reader.atspi.Value.get_text(gate), gate.description))

            # Once, while the download runs: the status strip is a progress bar of the same job.
            if not strip and gate.description.endswith("instalando") and 0.0 < value.currentValue < 100.0:
                running = walk(app)
                strip.extend((n.name, reader.atspi.Value.get_text(n), n.queryValue().currentValue)
                             for n in running if n.getRoleName() == "progress bar")
                if strip and table is not None:
                    table.extend(("job running", "progress bar", name, text) for name, text, _ in strip)

            return gate.description.endswith(", instalado")

        reader.wait_for("Zelvor Gate installed", installed, seconds=120)
        readings = [v for v, _, _ in values]
        check(all(0.0 <= v <= 100.0 for v in readings), "values outside 0-100: %s" % readings)
        during = [(v, t) for v, t, d in values if d.endswith("instalando")]
        check(any(0.0 < v < 100.0 for v, _ in during), "no progress between 0 and 100 was read: %s" % values[:20])
        check(any(str(t).startswith("Baixando") and "%" in str(t) for _, t in during),
              "the progress never said the download: %s" % during[:20])
        check(len(strip) == 1 and strip[0][0] == "Zelvor Gate" and strip[0][1].startswith("Baixando")
              and 0.0 < strip[0][2] < 100.0, "the status strip was %s while the download ran" % strip)
        # Heard as well as read: the job's end announced, the card's new description sent with its change.
        reader.wait_for("the install announced", lambda: [e for e in reader.events if e[1] == "object:announcement"
                                                          and str(e[4]) == "Zelvor Gate instalado"], seconds=20)
        reader.wait_for("the card's new description told", lambda: [
            e for e in reader.events if e[1] == "object:property-change:accessible-description"
            and e[2].name == "Zelvor Gate" and str(e[4]).endswith(", instalado")], seconds=20)
        bundle = os.path.join(folder, "home", ".vst3", "ZelvorGate.vst3")
        check(os.path.isdir(bundle), "no bundle at %s" % bundle)
        print("progress read %d times; while downloading: %s" % (len(values), during[len(during) // 2]))

        if table is not None:
            with open(table_file, "w", encoding="utf-8") as f:
                for screen, role, name, description in table:
                    f.write("%s\t%s\t%s\t%s\n" % (screen, role, name, description))
    finally:
        e2e.end_program(client)


if __name__ == "__main__":
    sys.exit(e2e.run_cases({"sign-in-and-install": sign_in_and_install},
                           lambda args, folder: e2e.Service(args.service, folder, generator=args.demo_data,
                                                            demo_password=DEMO_PASSWORD, test_controls=True),
                           extra_arguments=("--demo-data",)))
