#!/usr/bin/python3
"""Drops a file on an X window the way a file manager does: the XDND protocol (enter, position,
drop) from a source window of our own that hands over the file's URI when the target asks for it.

Usage: xdnd_drop.py WINDOW_ID PATH      exits 0 once the target said it finished
"""
import sys
import time
import urllib.parse

from Xlib import X, display, protocol


def main():
    target_id, path = int(sys.argv[1], 0), sys.argv[2]
    d = display.Display()
    screen = d.screen()
    atom = lambda name: d.intern_atom(name)
    uri_list = atom("text/uri-list")
    selection = atom("XdndSelection")
    source = screen.root.create_window(0, 0, 1, 1, 0, screen.root_depth, event_mask=X.PropertyChangeMask)
    source.set_selection_owner(selection, X.CurrentTime)
    target = d.create_resource_object("window", target_id)

    def send(name, data):
        message = protocol.event.ClientMessage(window=target, client_type=atom(name), data=(32, data))
        target.send_event(message, event_mask=0)
        d.flush()

    geometry = target.get_geometry()
    centre = screen.root.translate_coords(target, geometry.width // 2, geometry.height // 2)
    root_x, root_y = centre.x, centre.y
    send("XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, (root_x << 16) | root_y, X.CurrentTime, atom("XdndActionCopy")])

    payload = ("file://" + urllib.parse.quote(path) + "\r\n").encode()
    dropped = False
    deadline = time.time() + 10
    while time.time() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.ClientMessage and event.client_type == atom("XdndStatus") and not dropped:
                send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
                dropped = True
            elif event.type == X.SelectionRequest:
                requestor = event.requestor
                requestor.change_property(event.property, event.target, 8, payload)
                notify = protocol.event.SelectionNotify(time=event.time, requestor=requestor,
                                                        selection=event.selection, target=event.target,
                                                        property=event.property)
                requestor.send_event(notify)
                d.flush()
            elif event.type == X.ClientMessage and event.client_type == atom("XdndFinished"):
                return 0
        time.sleep(0.02)
    print("xdnd_drop: the target never finished the drop", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
