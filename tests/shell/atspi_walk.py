"""Walks the running program through the desktop's accessibility bus (AT-SPI),
as a screen reader would: finds the find and cancel buttons, the address box
and the report box by their names, types an address through the editable text
interface, presses Find through the action interface and waits for the report.
Opens the Links window by its menu entry and finds its controls and the
found hyperlinks in its table. Leaves the program by its File, Exit item.
Usage: atspi_walk.py ADDRESS
Exits 0 on success; says on standard error what it did not find."""

import sys
import time

import pyatspi

address = sys.argv[1]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def walk(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def application():
    deadline = time.time() + 20
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and any(n.getRoleName() == "frame"
                                       and n.name == "QVN- Quorvane..." for n in walk(app, 18)):
                return app
        time.sleep(0.2)
    fail("no application with the main window on the accessibility bus")


def find(app, role, name):
    for node in walk(app):
        try:
            if node.getRoleName() == role and node.name == name:
                return node
        except Exception:
            continue
    seen = sorted({"%s %r" % (n.getRoleName(), n.name) for n in walk(app)})
    fail("no %s named %r; the bus shows: %s" % (role, name, "; ".join(seen)))


def press(node, what):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(names):
        if name.lower() in ("press", "click", "activate", "toggle"):
            action.doAction(i)
            return
    fail("%s offers no press action, only %s" % (what, names))


app = application()
find_button = find(app, "push button", "Connect and Find HyperLinks")
find(app, "push button", "Cancel Find")
address_box = find(app, "text", "Address")
report = find(app, "text", "Report")
find(app, "text", "Version")
find(app, "text", "Date and time")
find(app, "label", "Connection: Disconnected")
print("found the buttons, the address box and the report box by their names")

address_box.queryEditableText().setTextContents(address)
typed = address_box.queryText()
if typed.getText(0, -1) != address:
    fail("the address box holds %r after setting it" % typed.getText(0, -1))
press(find_button, "the find button")

deadline = time.time() + 15
text = ""
while time.time() < deadline:
    text = report.queryText().getText(0, -1)
    if "The following hyperlinks were found at" in text:
        break
    time.sleep(0.1)
else:
    fail("the report box shows no report after Find: %r" % text)
print("the report box reads: %r" % text.splitlines()[:2])
find(app, "label", "Connection: Disconnected")

press(find(app, "menu item", "Links"), "the Links entry")
deadline = time.time() + 15
while time.time() < deadline:
    if any(n.getRoleName() == "frame" and n.name == "Links" for n in walk(app, 18)):
        break
    time.sleep(0.1)
else:
    fail("the Links entry showed no Links window")
for role, name in (("text", "Filter"), ("check box", "Unique"), ("check box", "Same host only"),
                   ("push button", "Check"), ("push button", "Export"),
                   ("label", "Retrieval:")):
    find(app, role, name)
table = find(app, "table", "Hyperlinks").queryTable()
deadline = time.time() + 15
while time.time() < deadline and table.nRows < 1:
    time.sleep(0.1)
if table.nRows < 1:
    fail("the Links window's table shows no hyperlink")
print("the Links window shows %d hyperlinks in %d columns" % (table.nRows, table.nColumns))

press(find(app, "menu item", "Exit"), "File, Exit")
