#!/usr/bin/python3
"""pyftpdlib server for the engine tests (MLSD listings).

Binds 127.0.0.1 on a free port and writes the port to --port-fifo once it
listens. With --quirky it also misbehaves the way some servers do: no EPSV,
a PASV reply naming an address that is not the server's, a directory
"/hostile" whose listing holds names that must never reach the app, and
files named short*.bin whose SIZE states 1,048,576 bytes, and files named
hold*.bin whose download pauses after 1 MiB until a file of the same name
with ".release" added appears beside it (at most 90 s).
"""
import argparse
import os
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
).encode("latin-1") + b"type=file;size=2; bad\xff\xfename\r\n"


HOLD_FROM = 1024 * 1024


class HoldingDTPHandler(DTPHandler):
    """Pauses a held download without blocking the server's other sessions."""

    def use_sendfile(self):
        return False

    def send(self, data):
        hold = getattr(self.cmd_channel, "hold_until", None)
        if hold is not None and self.tot_bytes_sent >= HOLD_FROM:
            self.del_channel()
            self.ioloop.call_later(0.02, self._check_hold, _errback=self.handle_error)
            return 0
        return super().send(data)

    def _check_hold(self):
        release, deadline = self.cmd_channel.hold_until
        if os.path.exists(release) or time.monotonic() > deadline:
            self.cmd_channel.hold_until = None
            self.add_channel(events=self.ioloop.WRITE)
        else:
            self.ioloop.call_later(0.02, self._check_hold, _errback=self.handle_error)


class QuirkyHandler(FTPHandler):
    dtp_handler = HoldingDTPHandler
    hold_until = None

    def ftp_RETR(self, file):
        name = os.path.basename(file)
        if name.startswith("hold") and name.endswith(".bin"):
            self.hold_until = (file + ".release", time.monotonic() + 90)
        return super().ftp_RETR(file)

    proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != "EPSV"}

    def ftp_SIZE(self, path):
        # A file named short*.bin states a size it does not have.
        name = os.path.basename(path)
        if name.startswith("short") and name.endswith(".bin"):
            self.respond("213 1048576")
            return
        return super().ftp_SIZE(path)

    def ftp_MLSD(self, path):
        if os.path.basename(path.rstrip("/")) == "hostile":
            self.push_dtp_data(HOSTILE_MLSD, isproducer=False, cmd="MLSD")
            return path
        return super().ftp_MLSD(path)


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
    handler = QuirkyHandler if args.quirky else FTPHandler
    handler.authorizer = authorizer
    handler.banner = "engine test server ready"
    handler.auth_failed_timeout = 0.05
    if args.quirky:
        handler.masquerade_address = "10.255.255.1"
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 512
    server.max_cons_per_ip = 512
    with open(args.port_fifo, "w") as fifo:
        fifo.write(f"{server.socket.getsockname()[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
