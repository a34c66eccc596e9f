#!/usr/bin/python3
"""The Corvane window as a screen reader sees it, through AT-SPI.

    atspi_window.py [--press NAME] [--status TEXT] [--timeout SECONDS]

Finds the running corvane-updater among the desktop's applications, then
presses the push button whose accessible name is NAME (its action, as a
screen reader's "activate" does) and waits until the status bar reads TEXT.
Prints what it saw; exit status 0 when all of it was found in time, 1 when
not (with the names it did find), 2 when no accessibility bus answers.
"""

import argparse
import sys
import time

import pyatspi
from gi.repository import GLib


def events():
    """Lets the library take in what the application has told it."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:  # gone meanwhile
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def fresh_name(node):
    """The name as the application says it now; None for a node that went
    away meanwhile (the window adds and hides widgets during an operation)."""
    try:
        node.clearCache()
        return node.name
    except Exception:
        return None


def role(node):
    try:
        return node.getRole()
    except Exception:
        return None


def find_application(deadline):
    desktop = pyatspi.Registry.getDesktop(0)
    while time.monotonic() < deadline:
        events()
        for app in desktop:
            if app is not None and fresh_name(app) == "corvane-updater":
                return app
        time.sleep(0.1)
    return None


def find(app, wanted, name, deadline):
    while time.monotonic() < deadline:
        events()
        for node in walk(app):
            if role(node) == wanted and fresh_name(node) == name:
                return node
        time.sleep(0.1)
    return None


def status_texts(app):
    texts = []
    for node in walk(app):
        if role(node) == pyatspi.ROLE_STATUS_BAR:
            texts += [fresh_name(label) for label in walk(node) if role(label) == pyatspi.ROLE_LABEL]
    return texts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--press")
    parser.add_argument("--status")
    parser.add_argument("--timeout", type=float, default=60)
    options = parser.parse_args()
    deadline = time.monotonic() + options.timeout

    try:
        app = find_application(deadline)
    except Exception as error:  # no accessibility bus
        print("no accessibility bus: %s" % error)
        return 2
    if app is None:
        print("corvane-updater is not among the desktop's applications")
        return 1
    print("application: %s" % app.name)

    if options.press:
        button = find(app, pyatspi.ROLE_PUSH_BUTTON, options.press, deadline)
        if button is None:
            names = sorted({str(fresh_name(n)) for n in walk(app) if role(n) == pyatspi.ROLE_PUSH_BUTTON})
            print("no push button named %r; the buttons: %s" % (options.press, names))
            return 1
        # Pressed once it can be: the window enables it when the detector
        # has been identified.
        while not button.getState().contains(pyatspi.STATE_ENABLED) and time.monotonic() < deadline:
            time.sleep(0.1)
            events()
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        press = next((i for i, n in enumerate(names) if n.lower() == "press"), 0)
        print("pressing %r (actions %s)" % (options.press, names))
        action.doAction(press)

    if options.status:
        seen = []
        while time.monotonic() < deadline:
            events()
            seen = status_texts(app)
            if options.status in seen:
                print("status: %s" % options.status)
                return 0
            time.sleep(0.1)
        print("the status bar reads %s, not %r" % (seen, options.status))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
