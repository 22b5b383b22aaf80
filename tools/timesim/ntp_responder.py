#!/usr/bin/env python3
"""An NTP server on loopback for tests and the demo, written from RFC 5905's
packet layout: every 48-byte client request (mode 3) gets a server reply
(mode 4, stratum 1) whose receive and transmit times are the served time,
with the request's transmit time as the originate time.

usage: ntp_responder.py [--time UNIX_SECONDS | --offset SECONDS]
                        [--port-file FILE] [--count-file FILE]
                        [--max-seconds N]

The served time is --time when given, else this machine's clock moved by
--offset seconds (0 by default), read at each request. Binds an unprivileged
UDP port on 127.0.0.1 and writes it to --port-file; --count-file holds the
number of requests answered so far. Serves until its standard input closes
or --max-seconds (600 by default) have passed. Only Python's standard library
is used.
"""
import argparse
import os
import select
import socket
import struct
import sys
import time

NTP_TO_UNIX = 2208988800


def reply_for(request, unix_seconds):
    """The 48-byte answer to a request, or None when it is no client request."""
    if len(request) < 48 or (request[0] & 7) != 3:
        return None
    version = (request[0] >> 3) & 7
    seconds = (int(unix_seconds) + NTP_TO_UNIX) & 0xFFFFFFFF
    stamp = struct.pack('>II', seconds, 0)
    head = struct.pack('>BBbb', (version << 3) | 4, 1, 0, -20) + bytes(8) + b'LOCL'
    return head + stamp + request[40:48] + stamp + stamp


def write_file(path, text):
    temporary = path + '.tmp'
    with open(temporary, 'w') as out:
        out.write(text)
    os.replace(temporary, path)


def parse_args(argv):
    p = argparse.ArgumentParser(prog='ntp_responder.py', description=__doc__.split('\n\n')[0])
    when = p.add_mutually_exclusive_group()
    when.add_argument('--time', type=int, help='serve this time (seconds since 1970) at every request')
    when.add_argument('--offset', type=int, default=0, help="serve this machine's clock moved by SECONDS")
    p.add_argument('--port-file', help='write the UDP port here once bound')
    p.add_argument('--count-file', help='keep the number of requests answered here')
    p.add_argument('--max-seconds', type=float, default=600, help='serve at most this long')
    return p.parse_args(argv)


def main(argv):
    args = parse_args(argv)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(('127.0.0.1', 0))
    if args.port_file:
        write_file(args.port_file, str(sock.getsockname()[1]))
    answered = 0
    started = time.monotonic()
    while time.monotonic() - started < args.max_seconds:
        readable, _, _ = select.select([sock, sys.stdin], [], [], 1.0)
        if sys.stdin in readable and not sys.stdin.buffer.read1(4096):
            break
        if sock in readable:
            request, source = sock.recvfrom(512)
            served = args.time if args.time is not None else time.time() + args.offset
            answer = reply_for(request, served)
            if answer is not None:
                # Counted before it is sent, so that whoever got the answer
                # finds it counted.
                answered += 1
                if args.count_file:
                    write_file(args.count_file, str(answered))
                sock.sendto(answer, source)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
