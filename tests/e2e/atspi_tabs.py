#!/usr/bin/python3
# The shown tabs of one program's tab strips as a screen reader finds them
# through the accessibility bus (AT-SPI), one a line,
# "name<TAB>x<TAB>y<TAB>width<TAB>height" in screen pixels.
# Usage: atspi_tabs.py PID (the session bus in DBUS_SESSION_BUS_ADDRESS).
# Needs the system's Python with gi and the Atspi typelib.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, out, depth=0):
    if depth > 60:
        return
    try:
        role = node.get_role_name()
        showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
        count = node.get_child_count()
    except Exception:  # an object gone while walking
        return
    if role == "page tab" and showing:
        e = node.get_extents(Atspi.CoordType.SCREEN)
        name = (node.get_name() or "").replace("\t", " ").replace("\n", " ")
        out.append(f"{name}\t{e.x}\t{e.y}\t{e.width}\t{e.height}")
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(child, out, depth + 1)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, out)
    print("\n".join(out))


if __name__ == "__main__":
    main()
