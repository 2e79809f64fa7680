#!/usr/bin/python3
# What a screen reader finds of one program through the accessibility bus
# (AT-SPI), and what it can do there.
#   atspi_tree.py PID            every object of the program's windows, shown
#                                or not (a closed menu's items too), one a
#                                line: "depth<TAB>role<TAB>name<TAB>states"
#                                (states comma-separated, AT-SPI's names)
#   atspi_tree.py PID texts      the text fields, one a line:
#                                "name<TAB>text<TAB>states"
#   atspi_tree.py PID do NAME    runs the first action of the first button
#                                check box or radio button named NAME (as a
#                                screen reader's "press" or "toggle");
#                                exit 1 when there is none
#   atspi_tree.py PID menu NAME  the same for the first menu item named NAME
#                                (a screen reader's "click", open menu or not)
#   atspi_tree.py PID menus      every item of the menu bars' menus that opens
#                                no submenu, one a line: "path<TAB>states",
#                                the path the captions from the menu bar down
#                                joined by " > "
#   atspi_tree.py PID menupath PATH  a screen reader's click on the item of
#                                that path; exit 1 when there is none
#   atspi_tree.py PID menustate PATH  that item's states (as "menus" gives
#                                them); exit 1 when there is none
#   atspi_tree.py PID focus      each object that takes the focus, as it
#                                takes it: "role<TAB>name<TAB>states" (the
#                                items of pop-up menus too), after "ready"
#   atspi_tree.py PID shown      the shown objects only, the closed menus
#                                left out, as the full listing gives them
# The session bus in DBUS_SESSION_BUS_ADDRESS. Needs the system's Python with
# gi and the Atspi typelib.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BUTTONS = {"push button", "toggle button"}


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def states(node):
    out = []
    for s in node.get_state_set().get_states():
        out.append(Atspi.StateType(s).value_nick)
    return ",".join(sorted(out))


def walk(node, visit, depth=0):
    if depth > 60:
        return
    try:
        visit(node, depth)
        count = node.get_child_count()
    except Exception:  # an object gone while walking
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            walk(child, visit, depth + 1)


def apps(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            yield app


def dump(pid):
    out = []

    def visit(node, depth):
        out.append(f"{depth}\t{node.get_role_name()}\t{clean(node.get_name())}\t{states(node)}")

    for app in apps(pid):
        walk(app, visit)
    print("\n".join(out))
    return 0


def texts(pid):
    out = []

    def visit(node, depth):
        if node.get_role_name() != "text":
            return
        text = node.get_text_iface()
        value = text.get_text(0, text.get_character_count()) if text is not None else ""
        out.append(f"{clean(node.get_name())}\t{clean(value)}\t{states(node)}")

    for app in apps(pid):
        walk(app, visit)
    print("\n".join(out))
    return 0


def press(pid, name, roles=BUTTONS | {"check box", "radio button"}):
    found = []

    def visit(node, depth):
        if not found and node.get_role_name() in roles and node.get_name() == name:
            found.append(node)

    for app in apps(pid):
        walk(app, visit)
    if not found:
        return 1
    action = found[0].get_action_iface()
    if action is None or action.get_n_actions() < 1:
        return 1
    return 0 if action.do_action(0) else 1


MENU_ITEMS = {"menu item", "check menu item", "radio menu item", "menu"}


def children(node):
    try:
        count = node.get_child_count()
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            out.append(child)
    return out


def menu_bars(pid):
    # The menu bars sit right below a window: a breadth-first look a few
    # levels down finds them without walking every widget (each object a
    # screen reader reads costs round trips on the bus).
    level = list(apps(pid))
    for _ in range(4):
        bars = [n for n in level if n.get_role_name() == "menu bar"]
        if bars:
            return bars
        level = [c for n in level for c in children(n)]
    return []


def menu_children(node):
    # (caption, node, submenus) of the items right below a menu bar or menu.
    out = []
    for child in children(node):
        role = child.get_role_name()
        if role in MENU_ITEMS:
            subs = [c for c in children(child) if c.get_role_name() in ("popup menu", "menu")]
            out.append((clean(child.get_name()), child, role, subs))
        elif role in ("popup menu", "menu bar"):  # a menu bar in the corner of another too
            out.extend(menu_children(child))
    return out


def menu_leaves(pid):
    # (path, node) of every item below the menu bars that opens no submenu.
    out = []

    def items(node, path):
        for caption, child, role, subs in menu_children(node):
            here = path + [caption]
            if subs:
                for sub in subs:
                    items(sub, here)
            elif role != "menu":
                out.append((here, child))

    for bar in menu_bars(pid):
        items(bar, [])
    return out


def menu_item(pid, path):
    # The item of that path, found along its captions only.
    captions = path.split(" > ")
    level = menu_bars(pid)
    for depth, caption in enumerate(captions):
        found = None
        for node in level:
            for name, child, role, subs in menu_children(node):
                if name == caption:
                    found = (child, subs)
                    break
            if found:
                break
        if found is None:
            return None
        if depth == len(captions) - 1:
            return None if found[1] else found[0]
        level = found[1]
    return None


def menus(pid):
    lines = []
    for path, node in menu_leaves(pid):
        lines.append(" > ".join(path) + "\t" + states(node))
    print("\n".join(lines))
    return 0


def menustate(pid, path):
    node = menu_item(pid, path)
    if node is None:
        return 1
    print(states(node))
    return 0


def menupath(pid, path):
    node = menu_item(pid, path)
    if node is None:
        return 1
    action = node.get_action_iface()
    if action is None or action.get_n_actions() < 1:
        return 1
    return 0 if action.do_action(0) else 1


def shown(pid):
    # The shown objects only, the menu bar's closed menus left out:
    # "depth<TAB>role<TAB>name<TAB>states" as the full listing.
    out = []

    def visit(node, depth):
        role = node.get_role_name()
        here = states(node)
        if "showing" not in here.split(","):
            return
        out.append(f"{depth}\t{role}\t{clean(node.get_name())}\t{here}")
        if role == "menu bar" or depth > 60:
            return
        for child in children(node):
            try:
                visit(child, depth + 1)
            except Exception:  # an object gone while walking
                continue

    for app in apps(pid):
        for child in children(app):
            visit(child, 1)
    print("\n".join(out))
    return 0


def follow_focus(pid):
    # What a screen reader announces as the keyboard moves: each object of
    # the program that takes the focus (a pop-up menu's items too, which no
    # window lists), one a line "role<TAB>name<TAB>states", until ended.
    # "ready" first, once the listener is in place.
    def on_focus(event):
        try:
            node = event.source
            if event.detail1 != 1 or node.get_process_id() != pid:
                return
            node.clear_cache()  # its states as they are now (a check mark set since)
            print(f"{node.get_role_name()}\t{clean(node.get_name())}\t{states(node)}", flush=True)
        except Exception:  # an object gone before it was read
            pass

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    print("ready", flush=True)
    Atspi.event_main()
    return 0


def main():
    pid = int(sys.argv[1])
    if len(sys.argv) > 3 and sys.argv[2] == "do":
        return press(pid, sys.argv[3])
    if len(sys.argv) > 3 and sys.argv[2] == "menu":
        # The program answers the click once the item's action has run (its
        # window built and shown): on a busy machine that outlasts the
        # library's short time-out of a call, and a click that fails so is
        # clicked again by the test, which then opens the window twice.
        Atspi.set_timeout(30000, 30000)
        return press(pid, sys.argv[3], {"menu item"})
    if len(sys.argv) > 3 and sys.argv[2] == "menupath":
        return menupath(pid, sys.argv[3])
    if len(sys.argv) > 3 and sys.argv[2] == "menustate":
        return menustate(pid, sys.argv[3])
    if len(sys.argv) > 2 and sys.argv[2] == "focus":
        return follow_focus(pid)
    if len(sys.argv) > 2 and sys.argv[2] == "shown":
        return shown(pid)
    if len(sys.argv) > 2 and sys.argv[2] == "menus":
        return menus(pid)
    if len(sys.argv) > 2 and sys.argv[2] == "texts":
        return texts(pid)
    return dump(pid)


if __name__ == "__main__":
    sys.exit(main())
