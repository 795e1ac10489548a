#!/usr/bin/python3
# Waits until a program has handled every X event that reached it before now: its window is sent a _NET_WM_PING
# and the answer, which the program sends to the root window, is awaited. Qt answers a ping from its event loop,
# so once Vesk has answered, whatever it did before it got back there (a dialog's close and what follows it) is
# done and its requests have reached the X server. Through libX11 alone. Exits 1 without an answer in time.
#
#   x11-ping.py WINDOW_ID [TIMEOUT_SECONDS]
import ctypes
import os
import select
import sys
import time


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


def main():
    window = int(sys.argv[1], 0)
    timeout = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XPending.argtypes = [ctypes.c_void_p]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XConnectionNumber.argtypes = [ctypes.c_void_p]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("x11-ping: no X display")
    root = x11.XDefaultRootWindow(display)
    protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ping = x11.XInternAtom(display, b"_NET_WM_PING", 0)
    # Answers go to the root window, for whoever listens to its structure (Qt) or its substructure (Tk).
    x11.XSelectInput(display, root, STRUCTURE_NOTIFY_MASK | SUBSTRUCTURE_NOTIFY_MASK)
    stamp = (os.getpid() << 8 | int(time.time()) & 0xff) & 0x7fffffff
    event = XEvent()
    event.xclient.type = CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = protocols
    event.xclient.format = 32
    event.xclient.l[0] = ping
    event.xclient.l[1] = stamp
    event.xclient.l[2] = window
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)

    deadline = time.monotonic() + timeout
    fd = x11.XConnectionNumber(display)
    while True:
        while x11.XPending(display):
            answer = XEvent()
            x11.XNextEvent(display, ctypes.byref(answer))
            c = answer.xclient
            if answer.type == CLIENT_MESSAGE and c.message_type == protocols and c.l[0] == ping \
                    and c.l[1] == stamp and c.l[2] == window:
                return
        left = deadline - time.monotonic()
        if left <= 0:
            sys.exit("x11-ping: window 0x%x did not answer in %g s" % (window, timeout))
        select.select([fd], [], [], left)


main()
