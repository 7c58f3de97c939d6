#!/usr/bin/python3
"""A minimal SFTP v3 server on stdin/stdout that misbehaves in ways real
servers rarely do.

Listings: "/hostile" lists names with "/", NUL, "." and ".."; "/oversize"
answers READDIR with a packet length far beyond any sane reply; "/swapped"
lists SWAPPED_NAMES three per READDIR and answers each pair of READDIRs (the
end marks too) in reverse order, holding the first until the second comes or
another request does.

Files to download (byte i of each holds i % 251):
  /short.bin      states 1,048,576 bytes, answers end-of-file after 1,000
  /shuffled.bin   answers a whole pipelined batch of reads in reverse order
  /gap.bin        as /shuffled.bin, but the read at 32,768 fails, last
  /stall-read.bin never answers a read
  /hold.bin       holds its reads from 1 MiB on until the file
                  "hold.bin.release" appears in the home directory (at most 90 s)
  /reorder.bin    8 MiB; the read at each 512 KiB mark is held back until a
                  read 256 KiB further on was answered, so answers arrive out
                  of order with a gap that fills later. A client that reads one
                  range and waits (as a resume's sample check does) sends no
                  read further on: once no request came for a second, what is
                  held is answered.
  /reorder-stall.bin
                  as /reorder.bin, but the read at 1 MiB is held until a read
                  1 MiB further on was answered, then answered with its first
                  1,000 bytes only; nothing is answered after that. A client
                  whose written prefix reached 1 MiB + 1,000 has therefore
                  received every answer up to 2 MiB.
  /growing.bin    states 1 MiB (stat and fstat) and serves 2 MiB, as a file
                  that grows while it is read
  /reorder-big.bin
                  1 GiB; the read at each 16 MiB mark is held back until a
                  read 6 MiB further on was answered (the memory benchmark)
  /closing-reader.bin
                  32 MiB; the first session to open it (it creates
                  "closing-reader.bin.first" in the home directory) answers 64
                  reads, then waits for "closing-reader.bin.joined" (at most
                  90 s) before going on; a later session (an extra connection
                  of the download) writes that file, answers 10 reads, then
                  ends the session

Files to upload (stored in the home directory, also under a temporary name
that starts with the name, as "withheld.bin.<id>.part"; none exists before):
  withheld.bin    withholds the second write's acknowledgement and refuses
                  that write once three later ones were acknowledged
  stall.bin       acknowledges four writes, then stops reading
  closing.bin     acknowledges four writes, then ends the session
  nospace.bin     answers every write with status 14 (no space on the file
                  system, a code of later protocol versions)
  closing-helper.bin
                  a session that opens it for writing without truncating (an
                  extra connection of the upload) writes "closing-helper.bin.joined"
                  in the home directory, acknowledges two writes, then ends the
                  session; the session that truncates it acknowledges two writes,
                  then waits for that file (at most 90 s) before going on
"""
import itertools
import os
import select
import struct
import sys
import time

IN_FD = sys.stdin.fileno()
OUT = sys.stdout.buffer

FXP_INIT, FXP_VERSION, FXP_OPEN, FXP_CLOSE, FXP_READ, FXP_WRITE = 1, 2, 3, 4, 5, 6
FXP_LSTAT, FXP_FSTAT, FXP_FSETSTAT, FXP_OPENDIR, FXP_READDIR, FXP_REALPATH, FXP_STAT = 7, 8, 10, 11, 12, 16, 17
FXP_STATUS, FXP_HANDLE, FXP_DATA, FXP_NAME, FXP_ATTRS = 101, 102, 103, 104, 105
OK, EOF, NO_SUCH_FILE, FAILURE, UNSUPPORTED = 0, 1, 2, 4, 8
OPEN_READ, OPEN_WRITE, OPEN_TRUNCATE = 0x01, 0x02, 0x10
ATTR_SIZE, ATTR_PERMISSIONS, ATTR_TIMES = 0x1, 0x4, 0x8

FILES = {b"/short.bin": 1048576, b"/shuffled.bin": 262144, b"/gap.bin": 262144,
         b"/stall-read.bin": 1048576, b"/hold.bin": 4194304, b"/reorder.bin": 8388608,
         b"/reorder-stall.bin": 8388608, b"/growing.bin": 1048576, b"/reorder-big.bin": 1 << 30,
         b"/closing-reader.bin": 32 << 20}
# What /growing.bin really serves.
GROWN = 2097152
# Reads held back: at every multiple of the first number, until a read the
# second number further on was answered.
REORDER = {b"/reorder.bin": (524288, 262144), b"/reorder-stall.bin": (524288, 262144),
           b"/reorder-big.bin": (16 << 20, 6 << 20)}
STALL_AT = 1048576
STALL_AHEAD = 1048576
STALL_SHORT = 1000
SHORT_END = 1000
GAP_AT = 32768
HOLD_FROM = 1048576
UPLOADS = (b"withheld.bin", b"stall.bin", b"closing.bin", b"nospace.bin", b"closing-helper.bin")
NO_SPACE = 14
HOME = os.path.expanduser("~")
# Reads ask for at most 32 KiB (no limits are announced).
PATTERN = bytes(range(251)) * (32768 // 251 + 2)

HOSTILE_NAMES = [b"ok.txt", b"../escape", b"a/b", b".", b"..", b"nul\x00name", b"bad\xff\xfename", b"sub dir"]
SWAPPED_NAMES = [b"n%02d" % i for i in range(10)]


# Requests are read from the descriptor itself, so the server can tell a
# client that waits for an answer from one that keeps sending.
PENDING = bytearray()
IDLE_RELEASE_S = 1.0


def read_exact(n):
    while len(PENDING) < n:
        if any(isinstance(h, Reads) and h.holds_releasable() for h in handles.values()):
            ready, _, _ = select.select([IN_FD], [], [], IDLE_RELEASE_S)
            if not ready:
                for h in list(handles.values()):
                    if isinstance(h, Reads):
                        h.release_idle()
                continue
        chunk = os.read(IN_FD, 65536)
        if not chunk:
            sys.exit(0)
        PENDING.extend(chunk)
    data = bytes(PENDING[:n])
    del PENDING[:n]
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


def take_string(data):
    n, = struct.unpack(">I", data[:4])
    return data[4:4 + n], data[4 + n:]


def content(offset, n):
    start = offset % 251
    return PATTERN[start:start + n]


def answer_read(rid, path, offset, n):
    end = {b"/short.bin": SHORT_END, b"/growing.bin": GROWN}.get(path, FILES[path])
    if offset >= end:
        status(rid, EOF)
    else:
        send(FXP_DATA, struct.pack(">I", rid) + string(content(offset, min(n, end - offset))))


def wait_for_release():
    marker = os.path.join(HOME, "hold.bin.release")
    deadline = time.monotonic() + 90
    while not os.path.exists(marker) and time.monotonic() < deadline:
        time.sleep(0.02)


def stall():
    # Reads nothing more, so the SSH window closes; ends with the session.
    parent = os.getppid()
    deadline = time.monotonic() + 120
    while os.getppid() == parent and time.monotonic() < deadline:
        time.sleep(0.1)
    sys.exit(0)


class Reads:
    """Pipelined reads of one open file."""

    def __init__(self, path):
        self.path = path
        self.batch = []
        self.released = False
        self.held = []  # (release once a read at or past this offset was answered, rid, offset, n)
        self.stalled = False

    def reorder(self, rid, offset, n):
        if self.stalled:
            return
        stalling = self.path == b"/reorder-stall.bin" and offset == STALL_AT
        every, ahead = REORDER[self.path]
        if stalling:
            ahead = STALL_AHEAD
        if offset % every == 0 and offset + ahead < FILES[self.path]:
            self.held.append((offset + ahead, rid, offset, n))
            return
        answer_read(rid, self.path, offset, n)
        for entry in [h for h in self.held if offset >= h[0]]:
            self.held.remove(entry)
            _, rid_, offset_, n_ = entry
            if self.path == b"/reorder-stall.bin" and offset_ == STALL_AT:
                send(FXP_DATA, struct.pack(">I", rid_) + string(content(offset_, STALL_SHORT)))
                self.stalled = True
                return
            answer_read(rid_, self.path, offset_, n_)

    def is_stall(self, offset):
        return self.path == b"/reorder-stall.bin" and offset == STALL_AT

    def holds_releasable(self):
        return any(not self.is_stall(h[2]) for h in self.held)

    def release_idle(self):
        """Answers what is held for a client that stopped sending; the stall
        holds for good."""
        for entry in [h for h in self.held if not self.is_stall(h[2])]:
            self.held.remove(entry)
            _, rid_, offset_, n_ = entry
            answer_read(rid_, self.path, offset_, n_)

    def closing_reader(self):
        first = os.path.join(HOME, "closing-reader.bin.first")
        self.joined = os.path.join(HOME, "closing-reader.bin.joined")
        try:
            os.close(os.open(first, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644))
            self.helper = False
        except FileExistsError:
            self.helper = True
            open(self.joined, "w").close()

    def read(self, rid, offset, n):
        if self.path == b"/stall-read.bin":
            return
        if self.path == b"/closing-reader.bin":
            if not hasattr(self, "helper"):
                self.closing_reader()
            self.count = getattr(self, "count", 0) + 1
            if self.helper and self.count > 10:
                sys.exit(0)
            if not self.helper and self.count == 65:
                deadline = time.monotonic() + 90
                while not os.path.exists(self.joined) and time.monotonic() < deadline:
                    time.sleep(0.02)
        if self.path in REORDER:
            self.reorder(rid, offset, n)
            return
        if self.path in (b"/shuffled.bin", b"/gap.bin"):
            self.batch.append((rid, offset, n))
            if sum(r[2] for r in self.batch) < FILES[self.path]:
                return
            batch = sorted(self.batch, key=lambda r: (r[1] == GAP_AT and self.path == b"/gap.bin", -r[1]))
            self.batch = []
            for rid_, offset_, n_ in batch:
                if offset_ == GAP_AT and self.path == b"/gap.bin":
                    status(rid_, FAILURE)
                else:
                    answer_read(rid_, self.path, offset_, n_)
            return
        if self.path == b"/hold.bin" and offset >= HOLD_FROM and not self.released:
            wait_for_release()
            self.released = True
        answer_read(rid, self.path, offset, n)


def upload_name(path):
    """The upload a path stands for, by its name or a temporary name."""
    name = path.rsplit(b"/", 1)[-1]
    for upload in UPLOADS:
        if name == upload or name.startswith(upload + b"."):
            return upload
    return None


class Writes:
    """An upload stored in the home directory."""

    def __init__(self, name, behaviour, truncate):
        self.name = behaviour
        mode = os.O_WRONLY | os.O_CREAT | (os.O_TRUNC if truncate else 0)
        self.fd = os.open(os.path.join(HOME, name.decode()), mode, 0o644)
        self.count = 0
        self.withheld = None
        self.truncate = truncate
        self.joined = os.path.join(HOME, "closing-helper.bin.joined")
        if behaviour == b"closing-helper.bin" and not truncate:
            open(self.joined, "w").close()

    def write(self, rid, offset, data):
        self.count += 1
        if self.name == b"stall.bin" and self.count > 4:
            stall()
        if self.name == b"closing.bin" and self.count > 4:
            sys.exit(0)
        if self.name == b"closing-helper.bin" and self.count > 2:
            if not self.truncate:
                sys.exit(0)
            deadline = time.monotonic() + 90
            while not os.path.exists(self.joined) and time.monotonic() < deadline:
                time.sleep(0.02)
        if self.name == b"nospace.bin":
            status(rid, NO_SPACE)
            return
        if self.name == b"withheld.bin" and self.count == 2:
            self.withheld = rid
            return
        os.pwrite(self.fd, data, offset)
        status(rid, OK)
        if self.withheld is not None and self.count == 5:
            status(self.withheld, FAILURE)


handles = {}
serial = itertools.count()
held = None  # a READDIR reply of "/swapped" waiting for the next request
while True:
    length, = struct.unpack(">I", read_exact(4))
    body = read_exact(length)
    ptype = body[0]
    if held is not None and ptype != FXP_READDIR:
        send(*held)
        held = None
    if ptype == FXP_INIT:
        send(FXP_VERSION, struct.pack(">I", 3))
        continue
    rid, = struct.unpack(">I", body[1:5])
    rest = body[5:]
    if ptype == FXP_REALPATH:
        send(FXP_NAME, struct.pack(">II", rid, 1) + string(b"/") + string(b"/") + attrs(True))
    elif ptype in (FXP_STAT, FXP_LSTAT):
        path, _ = take_string(rest)
        if upload_name(path):
            status(rid, NO_SUCH_FILE)
        elif path in FILES:
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(False, FILES[path]))
        else:
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(True))
    elif ptype == FXP_OPEN:
        path, more = take_string(rest)
        flags, = struct.unpack(">I", more[:4])
        handle = b"f%d" % next(serial)
        name = path.rsplit(b"/", 1)[-1]
        if flags & OPEN_READ and path in FILES:
            handles[handle] = Reads(path)
        elif flags & OPEN_WRITE and upload_name(path):
            handles[handle] = Writes(name, upload_name(path), flags & OPEN_TRUNCATE)
        else:
            status(rid, NO_SUCH_FILE)
            continue
        send(FXP_HANDLE, struct.pack(">I", rid) + string(handle))
    elif ptype == FXP_READ:
        handle, more = take_string(rest)
        offset, n = struct.unpack(">QI", more[:12])
        handles[handle].read(rid, offset, n)
    elif ptype == FXP_WRITE:
        handle, more = take_string(rest)
        offset, = struct.unpack(">Q", more[:8])
        data, _ = take_string(more[8:])
        handles[handle].write(rid, offset, data)
    elif ptype == FXP_FSTAT:
        handle, _ = take_string(rest)
        entry = handles.get(handle)
        if isinstance(entry, Reads):
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(False, FILES[entry.path]))
        elif isinstance(entry, Writes):
            send(FXP_ATTRS, struct.pack(">I", rid) + attrs(False, os.fstat(entry.fd).st_size))
        else:
            status(rid, FAILURE)
    elif ptype == FXP_FSETSTAT:
        handle, more = take_string(rest)
        flags, = struct.unpack(">I", more[:4])
        if flags & ATTR_SIZE:
            os.ftruncate(handles[handle].fd, struct.unpack(">Q", more[4:12])[0])
        status(rid, OK)
    elif ptype == FXP_OPENDIR:
        n, = struct.unpack(">I", rest[:4])
        path = rest[4:4 + n]
        handle = b"h%d" % next(serial)
        handles[handle] = [path, False]
        send(FXP_HANDLE, struct.pack(">I", rid) + string(handle))
    elif ptype == FXP_READDIR:
        n, = struct.unpack(">I", rest[:4])
        entry = handles.get(rest[4:4 + n])
        if entry is None or entry[1]:
            status(rid, EOF)
        elif entry[0].rstrip(b"/").endswith(b"swapped"):
            done = len(entry) - 2
            batch = SWAPPED_NAMES[done:done + 3]
            entry.extend(batch)
            if batch:
                names = b"".join(string(name) + string(name) + attrs() for name in batch)
                reply = (FXP_NAME, struct.pack(">II", rid, len(batch)) + names)
            else:
                reply = (FXP_STATUS, struct.pack(">II", rid, EOF) + string(b"") + string(b""))
            if held is None:
                held = reply
            else:
                send(*reply)
                send(*held)
                held = None
        elif entry[0].rstrip(b"/").endswith(b"oversize"):
            OUT.write(struct.pack(">IBI", 0x7FFFFFF0, FXP_NAME, rid))
            OUT.flush()
        else:
            entry[1] = True
            names = b"".join(string(name) + string(name) + attrs(name == b"sub dir") for name in HOSTILE_NAMES)
            send(FXP_NAME, struct.pack(">II", rid, len(HOSTILE_NAMES)) + names)
    elif ptype == FXP_CLOSE:
        handle, _ = take_string(rest)
        entry = handles.pop(handle, None)
        if isinstance(entry, Writes):
            os.close(entry.fd)
        status(rid, OK)
    else:
        status(rid, UNSUPPORTED)
