#!/usr/bin/python3
"""A minimal SFTP v3 server on stdin/stdout that lists names no client may
trust: "/hostile" lists names with "/", NUL, "." and ".."; "/oversize" answers
READDIR with a packet length far beyond any sane reply."""
import struct
import sys

IN = sys.stdin.buffer
OUT = sys.stdout.buffer

FXP_INIT, FXP_VERSION, FXP_OPEN, FXP_CLOSE = 1, 2, 3, 4
FXP_LSTAT, FXP_OPENDIR, FXP_READDIR, FXP_REALPATH, FXP_STAT = 7, 11, 12, 16, 17
FXP_STATUS, FXP_HANDLE, FXP_NAME, FXP_ATTRS = 101, 102, 104, 105
OK, EOF, NO_SUCH_FILE, UNSUPPORTED = 0, 1, 2, 8
ATTR_SIZE, ATTR_PERMISSIONS, ATTR_TIMES = 0x1, 0x4, 0x8

HOSTILE_NAMES = [b"ok.txt", b"../escape", b"a/b", b".", b"..", b"nul\x00name", b"bad\xff\xfename", b"sub dir"]


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = IN.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def send(ptype, payload):
    OUT.write(struct.pack(">IB", len(payload) + 1, ptype) + payload)
    OUT.flush()


def string(b):
    return struct.pack(">I", len(b)) + b


def attrs(directory=False, size=3):
    mode = 0o040755 if directory else 0o100644
    return struct.pack(">IQIII", ATTR_SIZE | ATTR_PERMISSIONS | ATTR_TIMES, size, mode, 1700000000, 1700000000)


def status(rid, code):
    send(FXP_STATUS, struct.pack(">II", rid, code) + string(b"") + string(b""))


handles = {}
while True:
    length, = struct.unpack(">I", read_exact(4))
    body = read_exact(length)
    ptype = body[0]
    if ptype == FXP_INIT:
        send(FXP_VERSION, struct.pack(">I", 3))
        continue
    rid, = struct.unpack(">I", body[1:5])
    rest = body[5:]
    if ptype == FXP_REALPATH:
        send(FXP_NAME, struct.pack(">II", rid, 1) + string(b"/") + string(b"/") + attrs(True))
    elif ptype in (FXP_STAT, FXP_LSTAT):
        send(FXP_ATTRS, struct.pack(">I", rid) + attrs(True))
    elif ptype == FXP_OPENDIR:
        n, = struct.unpack(">I", rest[:4])
        path = rest[4:4 + n]
        handle = b"h%d" % len(handles)
        handles[handle] = [path, False]
        send(FXP_HANDLE, struct.pack(">I", rid) + string(handle))
    elif ptype == FXP_READDIR:
        n, = struct.unpack(">I", rest[:4])
        entry = handles.get(rest[4:4 + n])
        if entry is None or entry[1]:
            status(rid, EOF)
        elif entry[0].rstrip(b"/").endswith(b"oversize"):
            OUT.write(struct.pack(">IBI", 0x7FFFFFF0, FXP_NAME, rid))
            OUT.flush()
        else:
            entry[1] = True
            names = b"".join(string(name) + string(name) + attrs(name == b"sub dir") for name in HOSTILE_NAMES)
            send(FXP_NAME, struct.pack(">II", rid, len(HOSTILE_NAMES)) + names)
    elif ptype == FXP_CLOSE:
        status(rid, OK)
    else:
        status(rid, UNSUPPORTED)
