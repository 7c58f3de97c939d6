#!/usr/bin/python3
"""pyftpdlib server for the engine tests (MLSD listings).

Binds 127.0.0.1 on a free port and writes the port to --port-fifo once it
listens. With --quirky it also misbehaves the way some servers do: no EPSV,
a PASV reply naming an address that is not the server's, a directory
"/hostile" whose listing holds names that must never reach the app (or only
in a safe form: a CR or LF inside a name, bytes that are not UTF-8), a file
"stall.bin" whose download stops after 64 KiB without ending, an upload to
"stall-up.bin" (or a temporary name starting so) that is accepted and never read, a refusal (502) of every
STOR whose name holds "no-stor", a refusal (552, no room) of every STOR of a
name starting "full", a STOR of a name starting "fill" (also a temporary name
starting so) that takes 1 MiB, then resets the data connection and replies 452
(no room), files named short*.bin whose SIZE states
1,048,576 bytes, files named grow*.bin whose first SIZE on a connection states half their
size, files named hold*.bin whose download pauses after 1 MiB
until a file of the same name with ".release" added appears beside it (at
most 90 s), and uploads to a name holding "hold-up" that stop being read after
1 MiB, creating "hold-up.held" beside the file, until "hold-up.release"
appears there (at most 90 s).

Every command the server receives is logged (stderr), so tests can prove that
a text never reached it.
"""
import argparse
import asynchat
import logging
import os
import socket
import struct
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

HOSTILE_MLSD = (
    "type=file;size=3;modify=20240102030405;unix.mode=0644; ok.txt\r\n"
    "type=file;size=1;modify=20240102030405; ../escape\r\n"
    "type=file;size=1;modify=20240102030405; a/b\r\n"
    "type=cdir;modify=20240102030405; .\r\n"
    "type=pdir;modify=20240102030405; ..\r\n"
    "type=file;size=1; ..\r\n"
    "type=file;size=1; nul\x00name\r\n"
    "type=dir;modify=20240102030405;unix.mode=0755; sub dir\r\n"
    # Read with a lone CR or LF taken as a line end, these would list as
    # "cr" and "lf", entries that do not exist.
    # No Feb 29 in 2023: the date is unknown, not Mar 1.
    "type=file;size=1;modify=20230229120000; feb29.txt\r\n"
    "type=file;size=3; cr\rname.txt\r\n"
    "type=file;size=3; lf\nname.txt\r\n"
).encode("latin-1") + b"type=file;size=2; bad\xff\xfename\r\n"


class BytesHandler(FTPHandler):
    """Names are bytes, as on any Unix server: those that are not UTF-8 pass
    through unchanged (also in replies that quote a path) instead of
    becoming "?" or failing the command."""

    unicode_errors = "surrogateescape"

    def push(self, s):
        asynchat.async_chat.push(self, s.encode("utf8", self.unicode_errors))


class QuietlyClosedFile:
    """A file whose close never raises: a failed write was told already."""

    def __init__(self, file):
        self._file = file

    def __getattr__(self, name):
        return getattr(self._file, name)

    def close(self):
        try:
            self._file.close()
        except OSError:
            pass


class ReplyingDTPHandler(DTPHandler):
    """pyftpdlib 1.5.7 closes an upload's file between dropping the data
    connection and replying. On a full disk that close fails again (the
    failed write's bytes are still buffered), and the exception skips the
    reply: the client waits for one that never comes, and the session keeps
    a data channel that is gone (each log line naming it fails again, and
    the log grows by hundreds of MiB). Here that close never raises, so the
    426 set for the failed write is sent, as pyftpdlib means to."""

    def close(self):
        if not self._closed and self.file_obj is not None and not isinstance(self.file_obj, QuietlyClosedFile):
            self.file_obj = QuietlyClosedFile(self.file_obj)
        super().close()


BytesHandler.dtp_handler = ReplyingDTPHandler


HOLD_FROM = 1024 * 1024


FILL_AFTER = 1024 * 1024


class HoldingDTPHandler(ReplyingDTPHandler):
    """Pauses a held download without blocking the server's other sessions,
    and runs out of room during a "fill" upload."""

    def handle_read(self):
        held = getattr(self.cmd_channel, "hold_upload", None)
        if held is not None and self.tot_bytes_received >= HOLD_FROM:
            marker, release, deadline = held
            if not os.path.exists(release) and time.monotonic() < deadline:
                open(marker, "w").close()
                self.del_channel()
                self.ioloop.call_later(0.02, self._check_upload_hold, _errback=self.handle_error)
                return
            self.cmd_channel.hold_upload = None
        if getattr(self.cmd_channel, "fill", False) and self.tot_bytes_received >= FILL_AFTER:
            self.cmd_channel.fill = False
            # Reset, not closed, as a server does that drops unread data; the
            # reply follows the closed connection.
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self._resp = ("452 Insufficient storage space.", logging.warning)
            self.close()
            return
        super().handle_read()

    handle_read_event = handle_read

    def use_sendfile(self):
        return False

    def send(self, data):
        hold = getattr(self.cmd_channel, "hold_until", None)
        if hold is not None and self.tot_bytes_sent >= HOLD_FROM:
            self.del_channel()
            self.ioloop.call_later(0.02, self._check_hold, _errback=self.handle_error)
            return 0
        return super().send(data)

    def _check_upload_hold(self):
        marker, release, deadline = self.cmd_channel.hold_upload
        if os.path.exists(release) or time.monotonic() > deadline:
            self.cmd_channel.hold_upload = None
            self.add_channel(events=self.ioloop.READ)
        else:
            self.ioloop.call_later(0.02, self._check_upload_hold, _errback=self.handle_error)

    def _check_hold(self):
        release, deadline = self.cmd_channel.hold_until
        if os.path.exists(release) or time.monotonic() > deadline:
            self.cmd_channel.hold_until = None
            self.add_channel(events=self.ioloop.WRITE)
        else:
            self.ioloop.call_later(0.02, self._check_hold, _errback=self.handle_error)


class QuirkyHandler(BytesHandler):
    dtp_handler = HoldingDTPHandler
    hold_until = None
    hold_upload = None
    fill = False
    proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "EPSV"}

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.sizes_asked = {}

    def ftp_SIZE(self, path):
        # A file named short*.bin states a size it does not have.
        name = os.path.basename(path)
        if name.startswith("short") and name.endswith(".bin"):
            self.respond("213 1048576")
            return
        if name.startswith("grow") and name.endswith(".bin"):
            # The first SIZE on a connection states half the size, as if the
            # file grew to its real size right after the client asked.
            asked = self.sizes_asked.setdefault(path, 0)
            self.sizes_asked[path] = asked + 1
            size = os.path.getsize(path)
            self.respond("213 %d" % (size // 2 if asked == 0 else size))
            return
        return super().ftp_SIZE(path)

    def ftp_MLSD(self, path):
        if os.path.basename(path.rstrip("/")) == "hostile":
            self.push_dtp_data(HOSTILE_MLSD, isproducer=False, cmd="MLSD")
            return path
        return super().ftp_MLSD(path)

    def ftp_RETR(self, file):
        if os.path.basename(file) == "stall.bin" and self.data_channel is not None:
            # Some data, then silence with both connections left open.
            self.respond("125 Data connection already open. Transfer starting.")
            self.data_channel.push(b"\0" * 65536)
            return file
        name = os.path.basename(file)
        if name.startswith("hold") and name.endswith(".bin"):
            self.hold_until = (file + ".release", time.monotonic() + 90)
        return super().ftp_RETR(file)

    def ftp_STOR(self, file, mode="w"):
        if "no-stor" in os.path.basename(file):
            self.respond("502 STOR not allowed here.")
            return None
        if os.path.basename(file).startswith("full"):
            self.respond("552 Exceeded storage allocation.")
            return None
        name = os.path.basename(file)
        if name.startswith("fill") or name.startswith(".fill"):
            self.fill = True
        if "hold-up" in name:
            here = os.path.dirname(file)
            self.hold_upload = (os.path.join(here, "hold-up.held"), os.path.join(here, "hold-up.release"),
                                time.monotonic() + 90)
        # Also through the temporary name of a tracked upload.
        if os.path.basename(file).startswith("stall-up.bin") and self.data_channel is not None:
            # Accepts the upload, then never reads: the client's sends stall
            # once the socket buffers are full.
            self.respond("125 Data connection already open. Transfer starting.")
            self.data_channel._initialized = True
            self.data_channel.modify_ioloop_events(0)
            return file
        return super().ftp_STOR(file, mode)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--home", required=True)
    parser.add_argument("--port-fifo", required=True)
    parser.add_argument("--quirky", action="store_true")
    args = parser.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.home, perm="elradfmwMT")
    handler = QuirkyHandler if args.quirky else BytesHandler
    handler.authorizer = authorizer
    handler.banner = "engine test server ready"
    handler.auth_failed_timeout = 0.05
    if args.quirky:
        handler.masquerade_address = "10.255.255.1"
    logging.basicConfig(level=logging.DEBUG, format="[%(asctime)s] %(message)s")
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 512
    server.max_cons_per_ip = 512
    with open(args.port_fifo, "w") as fifo:
        fifo.write(f"{server.socket.getsockname()[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
