"""Reads the running window through AT-SPI, as a screen reader would, and
prints what the GTK window test checks, one "key: value" line each.

usage: accessibility_probe.py TITLE
"""
import sys
import time

import pyatspi


def find_window(title):
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == title:
                    return window
        time.sleep(0.1)
    return None


def showing(accessible):
    return accessible.getState().contains(pyatspi.STATE_SHOWING)


def all_showing(root, role):
    return pyatspi.findAllDescendants(root, lambda a: a.getRole() == role and showing(a))


def labelled_by(accessible):
    for relation in accessible.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return ",".join(relation.getTarget(i).name for i in range(relation.getNTargets()))
    return ""


def label_lines(label):
    """The label's text and the tops of the lines Pango laid it out on."""
    text = label.queryText()
    count = text.characterCount
    tops = {text.getCharacterExtents(i, pyatspi.DESKTOP_COORDS)[1] for i in range(count)}
    first = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
    last = text.getCharacterExtents(count - 1, pyatspi.DESKTOP_COORDS)
    return text.getText(0, -1), len(tops), last[0] + last[2] - first[0]


def main():
    window = find_window(sys.argv[1])
    if window is None:
        print("window: not found")
        return 1
    print("window: found")
    for entry in all_showing(window, pyatspi.ROLE_TEXT):
        print(f"edit box: {entry.name} (labelled by {labelled_by(entry)})")
    for button in all_showing(window, pyatspi.ROLE_PUSH_BUTTON):
        print(f"button: {button.name}")
    for label in all_showing(window, pyatspi.ROLE_LABEL):
        text, lines, width = label_lines(label)
        extents = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        print(f"label: {text}: {lines} line(s), text {width} px wide, label {extents.width}x{extents.height}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
