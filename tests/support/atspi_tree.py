#!/usr/bin/env python3
"""Prints the accessibility tree of a running program as a screen reader sees it over AT-SPI.

    atspi_tree.py APPLICATION_NAME [TIMEOUT_SECONDS]

Waits until a program of that name is on the accessibility bus, then prints one JSON object per
line for every accessible object below it: its path of child indexes, role, name, description,
states and extents on screen (x, y, width, height). Exits with status 1 when the program does
not appear in time.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MAX_NODES = 5000


def find_application(name, deadline):
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            if application is not None and application.get_name() == name:
                return application
        time.sleep(0.2)
    return None


def describe(node, path):
    extents = None
    try:
        box = node.get_extents(Atspi.CoordType.SCREEN)
        extents = [box.x, box.y, box.width, box.height]
    except Exception:  # not every object is a component
        pass
    states = []
    try:
        state_set = node.get_state_set()
        for state in (Atspi.StateType.FOCUSED, Atspi.StateType.SHOWING,
                      Atspi.StateType.VISIBLE, Atspi.StateType.SELECTED,
                      Atspi.StateType.EDITABLE, Atspi.StateType.FOCUSABLE):
            if state_set.contains(state):
                states.append(state.value_nick)
    except Exception:
        pass
    return {
        "path": path,
        "role": node.get_role_name(),
        "name": node.get_name() or "",
        "description": node.get_description() or "",
        "states": states,
        "extents": extents,
    }


def walk(node, path, out):
    if len(out) >= MAX_NODES:
        return
    out.append(describe(node, path))
    try:
        count = node.get_child_count()
    except Exception:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except Exception:
            continue
        if child is not None:
            walk(child, path + [index], out)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    name = sys.argv[1]
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    application = find_application(name, time.monotonic() + timeout)
    if application is None:
        print("no application named %r on the accessibility bus" % name, file=sys.stderr)
        return 1
    nodes = []
    walk(application, [], nodes)
    for node in nodes:
        print(json.dumps(node, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
