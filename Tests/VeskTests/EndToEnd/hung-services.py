#!/usr/bin/python3
# A stand-in for desktop services that accept every call and never answer one: it owns each bus name given on
# the command line and swallows every method call addressed to it (or to its unique name), so each caller waits
# for its own time limit. Once all names are owned it writes "ready" to the file named by --ready.
#
#   hung-services.py --ready FILE NAME...
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

ready, names = sys.argv[2], sys.argv[3:]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
for name in names:
    if bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        sys.exit(f"hung-services: {name} is owned already")
owned = set(names) | {bus.get_unique_name()}


def swallow(connection, message):
    if message.get_type() == dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL and message.get_destination() in owned:
        return dbus.lowlevel.HANDLER_RESULT_HANDLED  # and never a reply
    return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED


bus.add_message_filter(swallow)
with open(ready, "w") as file:
    file.write("ready\n")
GLib.MainLoop().run()
