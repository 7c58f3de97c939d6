#!/usr/bin/python3
"""A userspace TCP proxy on 127.0.0.1 that delays every byte by half the
round-trip time in each direction, keeping order.
Usage: delay_proxy.py TARGET_PORT RTT_MS  (prints its own port, then serves)"""
import asyncio
import sys
import time

TARGET_PORT = int(sys.argv[1])
ONE_WAY = float(sys.argv[2]) / 2000.0


async def pump(reader, writer):
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(1 << 20)
            if not data:
                break
            queue.put_nowait((time.monotonic() + ONE_WAY, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    await sender


async def handle(client_reader, client_writer):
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
