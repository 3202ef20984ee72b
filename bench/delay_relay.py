#!/usr/bin/python3
"""A delaying TCP relay: a line with a fixed delay each way, for a network namespace
whose kernel has no netem.

    delay_relay.py DELAY_MS FROM_ADDRESS TO_ADDRESS PORT...

Listens on FROM_ADDRESS:PORT for every PORT and joins each connection to
TO_ADDRESS:PORT (the same port), handing every chunk of bytes, and the end of each
direction, to the other side DELAY_MS after it came, in order. Writes "ready" on
its first line once every port listens; runs until it is ended.

What it models and what not: the time a request, a reply or a block of data takes
to cross the line, both ways. The TCP handshake with the client is local (a client's
connect completes at once, where a real line takes a round trip), and the relay
buffers what it holds in flight (up to 16 MiB a direction), so the line has no
bandwidth limit of its own. The same for every client measured through it.
"""
import asyncio
import collections
import sys

LIMIT = 16 << 20  # bytes a direction may hold in flight before reading pauses


async def pump(reader, writer, delay, loop):
    queue = collections.deque()  # (due, bytes or None for the end)
    held = 0
    more = asyncio.Event()
    room = asyncio.Event()
    room.set()

    async def deliver():
        nonlocal held
        while True:
            while not queue:
                more.clear()
                await more.wait()
            due, data = queue[0]
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            queue.popleft()
            if data is None:
                try:
                    if writer.can_write_eof():
                        writer.write_eof()
                except OSError:
                    pass
                return
            writer.write(data)
            held -= len(data)
            if held < LIMIT:
                room.set()
            await writer.drain()

    task = asyncio.ensure_future(deliver())
    try:
        while True:
            data = await reader.read(1 << 16)
            queue.append((loop.time() + delay, data if data else None))
            more.set()
            if not data:
                break
            held += len(data)
            if held >= LIMIT:
                room.clear()
                await room.wait()
        await task
    except (OSError, asyncio.IncompleteReadError):
        task.cancel()
        raise


async def handle(client_reader, client_writer, to_address, port, delay):
    loop = asyncio.get_running_loop()
    # The connection request crosses the line as well.
    await asyncio.sleep(delay)
    try:
        server_reader, server_writer = await asyncio.open_connection(to_address, port)
    except OSError:
        client_writer.close()
        return
    try:
        await asyncio.gather(pump(client_reader, server_writer, delay, loop),
                             pump(server_reader, client_writer, delay, loop))
    except (OSError, asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        for w in (server_writer, client_writer):
            try:
                w.close()
            except OSError:
                pass


async def main():
    delay = float(sys.argv[1]) / 1000.0
    from_address, to_address = sys.argv[2], sys.argv[3]
    ports = [int(p) for p in sys.argv[4:]]
    servers = []
    for port in ports:
        servers.append(await asyncio.start_server(
            lambda r, w, port=port: handle(r, w, to_address, port, delay),
            from_address, port, reuse_address=True, backlog=128))
    print("ready", flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
