#!/usr/bin/python3
"""A TCP relay that makes a far link of a near one: every piece of data, either way, is held
DELAY_MS / 2 before it is passed on, in order, so each round trip takes DELAY_MS more (a TLS
connection and its request take two or three of them). Nothing else changes: the bytes, the
bandwidth of the loopback, TLS end to end.
    latencia.py LISTEN_PORT TARGET_PORT DELAY_MS
Listens on 127.0.0.1 only; prints "ready" once listening; runs until killed."""
import asyncio
import sys
import time


async def relay(reader, writer, hold):
    queue = asyncio.Queue()

    async def read():
        while True:
            data = await reader.read(65536)
            await queue.put((time.monotonic() + hold, data))
            if not data:
                return

    async def write():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(read(), write())
    except (ConnectionError, OSError):
        pass


async def main():
    listen_port, target_port, delay_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    hold = delay_ms / 2000.0

    async def connection(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(relay(client_reader, server_writer, hold),
                             relay(server_reader, client_writer, hold))
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(connection, "127.0.0.1", listen_port)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
