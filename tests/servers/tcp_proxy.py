#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 in front of a local server, misbehaving on request.
  --rtt-ms N        delays every byte by half of N ms in each direction, keeping order
                    (a distant server).
  --hold-later FILE forwards only the first connection and holds every later one
                    silent (no byte either way) until the client ends it, creating FILE
                    when it holds one (a server slow to take a second connection).
  --count-file FILE writes the number of connections accepted so far to FILE at
                    each one (how many handshakes a client made).
  --hold-replies-after BYTES --release-file FILE
                    on each connection, once its client sent BYTES, holds what the
                    server sends until FILE exists, then delivers it in order (a
                    server that stops answering for a while).
  --cut-file FILE   while FILE exists, drops every connection and ends each new one at
                    once (a network outage).
  --stall-oldest-after BYTES
                    the oldest open connection delivers nothing more of what the server
                    sends once it delivered BYTES of it, for as long as it stays the
                    oldest (one connection of a client's several that stalls while the
                    later ones go on).
Usage: tcp_proxy.py TARGET_PORT [--rtt-ms N] [--hold-later FILE] [--count-file FILE]
                    [--hold-replies-after BYTES --release-file FILE] [--cut-file FILE]
                    [--stall-oldest-after BYTES]
(prints its own port, then serves)"""
import argparse
import asyncio
import os
import time

parser = argparse.ArgumentParser()
parser.add_argument("target_port", type=int)
parser.add_argument("--rtt-ms", type=float, default=0.0)
parser.add_argument("--hold-later", metavar="FILE")
parser.add_argument("--count-file", metavar="FILE")
parser.add_argument("--hold-replies-after", type=int, metavar="BYTES")
parser.add_argument("--release-file", metavar="FILE")
parser.add_argument("--cut-file", metavar="FILE")
parser.add_argument("--stall-oldest-after", type=int, metavar="BYTES")
args = parser.parse_args()
if (args.hold_replies_after is None) != (args.release_file is None):
    parser.error("--hold-replies-after and --release-file go together")
ONE_WAY = args.rtt_ms / 2000.0
accepted = 0
opened = []  # the connections open, oldest first


class Replies:
    """Whether one connection's server may speak: not while its client has sent
    --hold-replies-after bytes and the release file does not exist."""

    def __init__(self):
        self.sent = 0
        self.delivered = 0
        self.client_gone = False

    def count(self, data):
        self.sent += len(data)

    def stalled(self):
        return (args.stall_oldest_after is not None and self.delivered >= args.stall_oldest_after
                and opened[0] is self and not self.client_gone)

    async def wait(self, data):
        while ((args.hold_replies_after is not None and self.sent >= args.hold_replies_after
                and not os.path.exists(args.release_file)) or self.stalled()):
            await asyncio.sleep(0.02)
        self.delivered += len(data)


async def pump(reader, writer, seen=None, gate=None):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if gate:
                await gate(data)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(1 << 20)
            if not data:
                break
            if seen:
                seen(data)
            queue.put_nowait((time.monotonic() + ONE_WAY, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    await sender


async def hold(client_reader, client_writer):
    open(args.hold_later, "w").close()
    try:
        while await client_reader.read(1 << 16):
            pass
    except ConnectionError:
        pass
    client_writer.close()


def cut():
    return args.cut_file is not None and os.path.exists(args.cut_file)


async def drop_on_cut(*writers):
    while not cut():
        await asyncio.sleep(0.02)
    for writer in writers:
        writer.transport.abort()


async def handle(client_reader, client_writer):
    global accepted
    if cut():
        client_writer.transport.abort()
        return
    accepted += 1
    if args.count_file:
        with open(args.count_file + ".new", "w") as f:
            f.write(str(accepted))
        os.replace(args.count_file + ".new", args.count_file)
    if args.hold_later and accepted > 1:
        await hold(client_reader, client_writer)
        return
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", args.target_port)
    except OSError:
        client_writer.close()
        return
    replies = Replies()
    opened.append(replies)
    watch = asyncio.create_task(drop_on_cut(client_writer, server_writer)) if args.cut_file else None
    try:
        async def upstream():
            await pump(client_reader, server_writer, seen=replies.count)
            replies.client_gone = True

        await asyncio.gather(upstream(), pump(server_reader, client_writer, gate=replies.wait),
                             return_exceptions=True)
    finally:
        opened.remove(replies)
    if watch:
        watch.cancel()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
