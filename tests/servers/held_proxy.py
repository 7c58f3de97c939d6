#!/usr/bin/python3
"""A TCP proxy on 127.0.0.1 that forwards its first connection to the target
and holds every later one silent (no byte either way) until the client ends
it: a server that is slow to take a second connection. Creates MARKER when it
holds one.
Usage: held_proxy.py TARGET_PORT MARKER  (prints its own port, then serves)"""
import asyncio
import sys

TARGET_PORT = int(sys.argv[1])
MARKER = sys.argv[2]
accepted = 0


async def pump(reader, writer):
    try:
        while True:
            data = await reader.read(1 << 20)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    writer.close()


async def handle(client_reader, client_writer):
    global accepted
    accepted += 1
    if accepted > 1:
        open(MARKER, "w").close()
        try:
            while await client_reader.read(1 << 16):
                pass
        except ConnectionError:
            pass
        client_writer.close()
        return
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", TARGET_PORT)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pump(client_reader, server_writer), pump(server_reader, client_writer),
                         return_exceptions=True)


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
