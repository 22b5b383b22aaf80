#!/usr/bin/env python3
"""The object store's address, which a test can take away and give back, or
make hang: relays every TCP connection made to it to the store behind it.

usage: store_relay.py --target HOST:PORT --port-file FILE [--port PORT]
                      [--state-file FILE]

Listens on 127.0.0.1 (on PORT, or on a free port when none is given) and
writes the port it listens on to FILE once it does. Each connection it
accepts is joined to a new connection to the store at HOST:PORT, byte for
byte both ways, until either side closes. Killed, it takes its connections
with it, as a store that went away does; started again with --port on the
port it had, the store is back at the same address.

SIGUSR1 makes it hang as a store that takes the connection and never answers
does (its process stopped, or a relay in front of it that stops
forwarding): the connections it holds stay open and nothing more passes on
them, neither bytes nor a close, and a new connection is accepted but never
joined to the store. SIGUSR2 makes it forward again: what it held passes on,
and the connections it accepted meanwhile are joined to the store. With
--state-file, "hung" or "forwarding" is written there once either took
effect ("forwarding" at the start). Standard library only.
"""
import argparse
import os
import signal
import socket
import sys
import threading

forwarding = threading.Event()
forwarding.set()


def pump(source, sink):
    """Copies `source` to `sink` until `source` ends, then ends `sink`'s writing."""
    try:
        while True:
            data = source.recv(65536)
            # What came while the relay hangs, the end included, waits here.
            forwarding.wait()
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    try:
        sink.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def relay(client, target):
    forwarding.wait()
    try:
        store = socket.create_connection(target, timeout=10)
    except OSError:
        client.close()
        return
    store.settimeout(None)
    back = threading.Thread(target=pump, args=(store, client), daemon=True)
    back.start()
    pump(client, store)
    back.join()
    client.close()
    store.close()


def write_text(path, text):
    temporary = path + ".part"
    with open(temporary, "w", encoding="ascii") as out:
        out.write(text + "\n")
    os.replace(temporary, path)


def main(argv):
    p = argparse.ArgumentParser(description="Relays TCP connections to an object store.")
    p.add_argument("--target", required=True, help="HOST:PORT of the store")
    p.add_argument("--port-file", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--state-file", help='says "hung" or "forwarding" once a signal took effect')
    args = p.parse_args(argv[1:])
    host, _, port = args.target.rpartition(":")
    target = (host, int(port))

    def switch(hang):
        if hang:
            forwarding.clear()
        else:
            forwarding.set()
        if args.state_file:
            write_text(args.state_file, "hung" if hang else "forwarding")

    signal.signal(signal.SIGUSR1, lambda *_: switch(True))
    signal.signal(signal.SIGUSR2, lambda *_: switch(False))
    if args.state_file:
        write_text(args.state_file, "forwarding")
    with socket.socket() as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", args.port))
        listener.listen(64)
        write_text(args.port_file, "%d" % listener.getsockname()[1])
        while True:
            client, _ = listener.accept()
            threading.Thread(target=relay, args=(client, target), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
