#!/usr/bin/python3
"""Prints what a screen reader learns of a program's windows: every
accessible object of the application with that process id, one JSON object
per line, as the AT-SPI registry hands them out.

    atspi_tree.py PID               the whole tree

Each line holds: path (child indexes from the application down), role, name,
description, states (focusable, focused, showing, sensitive, ...), labelled_by
(the names of the objects that label it), actions and extents (x, y, width,
height on the screen, of objects showing). Rows of a list beyond its eighth are left out. Exit
status 2 when no application of that process id is on the bus.

Run with Debian's python3 (python3-pyatspi), inside the session whose
accessibility bus the program uses."""
import json
import sys

import pyatspi

STATES = {
    "focusable": pyatspi.STATE_FOCUSABLE,
    "focused": pyatspi.STATE_FOCUSED,
    "showing": pyatspi.STATE_SHOWING,
    "visible": pyatspi.STATE_VISIBLE,
    "sensitive": pyatspi.STATE_SENSITIVE,
    "selected": pyatspi.STATE_SELECTED,
    "active": pyatspi.STATE_ACTIVE,
}


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def describe(acc, path):
    state = acc.getState()
    labels = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    actions = []
    try:
        action = acc.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    extents = []
    try:
        # Only of what is on screen: a list that was never shown has no places.
        if state.contains(pyatspi.STATE_SHOWING):
            box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            extents = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        pass
    return {"path": path, "role": acc.getRoleName(), "name": acc.name or "", "description": acc.description or "",
            "states": sorted(k for k, v in STATES.items() if state.contains(v)), "labelled_by": labels,
            "actions": actions, "extents": extents}


def walk(acc, path, out, depth=0):
    out.append(describe(acc, path))
    # Rows of a long list say nothing more than their first ones.
    count = acc.childCount
    if acc.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TREE):
        count = min(count, 8)
    for i in range(count):
        child = acc.getChildAtIndex(i)
        if child is not None and depth < 60:
            walk(child, path + [i], out, depth + 1)


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if app is None:
        print("no application of process %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    nodes = []
    walk(app, [], nodes)
    for node in nodes:
        print(json.dumps(node, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
