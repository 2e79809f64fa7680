#!/usr/bin/python3
# Lists what a screen reader finds in the windows of one program through the
# accessibility bus (AT-SPI): its visible buttons (also those its window
# cuts off, which are not "showing"), and its visible top-level windows with
# the role "window", one a line,
# "role<TAB>name<TAB>x<TAB>y<TAB>width<TAB>height" in screen pixels.
# Usage: atspi_buttons.py PID [tabs | ROLE,ROLE...] (the session bus in
# DBUS_SESSION_BUS_ADDRESS); with "tabs", the tabs of its tab strips
# instead of its buttons; with roles, e.g. "tree item", those are listed too.
# Needs the system's Python with gi and the Atspi typelib.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

WANTED = {"push button", "toggle button"}


def line(role, node):
    e = node.get_extents(Atspi.CoordType.SCREEN)
    name = (node.get_name() or "").replace("\t", " ").replace("\n", " ")
    return f"{role}\t{name}\t{e.x}\t{e.y}\t{e.width}\t{e.height}"


def walk(node, out, wanted, depth=0):
    if depth > 60:
        return
    try:
        role = node.get_role_name()
        visible = node.get_state_set().contains(Atspi.StateType.VISIBLE)
    except Exception:  # an object gone while walking
        return
    if not visible and role != "application":
        return
    if depth == 1:
        out.append(line("window", node))
    elif role in wanted:
        out.append(line(role, node))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, out, wanted, depth + 1)


def main():
    pid = int(sys.argv[1])
    if sys.argv[2:] == ["tabs"]:
        wanted = {"page tab"}
    else:
        wanted = set(WANTED)
        if len(sys.argv) > 2:
            wanted.update(r for r in sys.argv[2].split(",") if r)
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, out, wanted)
    print("\n".join(out))


if __name__ == "__main__":
    main()
