"""Starts a program with accessibility on and prints its accessible tree as AT-SPI gives it.

Usage (inside a D-Bus session of its own): atspi_tree.py APP_NAME PROGRAM [ARG...]
Each line: depth, role, name and states, separated by tabs. Exit status 0 when the tree was
read, 1 when the program showed none within 20 s.
"""
import os
import signal
import subprocess
import sys
import time

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

def session_has(name):
    reply = subprocess.run(
        ["dbus-send", "--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        capture_output=True, text=True)
    return "true" in reply.stdout


def bus_address():
    """The accessibility bus of this D-Bus session, once its launcher has taken its name (asked
    before, D-Bus would start a second launcher). Asked for by name: the address the display
    carries may be another session's, one that a test beside started."""
    for _ in range(100):
        if session_has("org.a11y.Bus"):
            reply = subprocess.run(
                ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                capture_output=True, text=True)
            if reply.returncode == 0 and reply.stdout.strip():
                return reply.stdout.strip()
        time.sleep(0.1)
    return ""


def walk(pyatspi, acc, depth, out):
    states = sorted(pyatspi.stateToString(s) for s in acc.getState().getStates())
    out.append(f"{depth}\t{acc.getRoleName()}\t{acc.name}\t{','.join(states)}")
    # The rows of a table or a list are data, not the window's make-up.
    if acc.getRoleName() in ("tree", "list", "table"):
        return
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(pyatspi, child, depth + 1, out)


def main():
    app_name, program = sys.argv[1], sys.argv[2:]
    # In a group of its own, so that its bus goes with it.
    launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], start_new_session=True)
    # For this reader only: the program finds the bus through the session, and given the address
    # it would not register.
    os.environ["AT_SPI_BUS_ADDRESS"] = bus_address()
    import pyatspi  # pylint: disable=import-outside-toplevel

    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    del env["AT_SPI_BUS_ADDRESS"]
    shown = subprocess.Popen(program, env=env)
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app is not None and app.name == app_name and app.childCount > 0:
                    out = []
                    walk(pyatspi, app, 0, out)
                    print("\n".join(out))
                    return 0
            time.sleep(0.1)
        return 1
    finally:
        shown.kill()
        shown.wait()
        os.killpg(launcher.pid, signal.SIGTERM)
        launcher.wait()


if __name__ == "__main__":
    sys.exit(main())
