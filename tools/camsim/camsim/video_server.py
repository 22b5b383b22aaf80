"""The video server, over UDP: answers the stream handshake, streams an H.264
file (and A-law audio) as media blocks with seeded loss, duplication and
reordering, sends again every block asked for with 40004, keeps the talk
packets it receives, and logs every datagram.

    python3 -m camsim.video_server --port-file P --h264 live.264 --manifest M ...

--server-close R sends a 40015 (camera id, R)
after the stream. --stray sends, from 127.0.0.2, a media block and a 40015
first: the client must ignore both. --hold-connect never answers a 40013,
so the client's connect-video times out. --any-camera serves the camera a
client's 40001 names (with its own file when --camera-h264 names one);
--loop streams the file round after round. A SIGUSR1 drops the stream that
plays with a 40015 (camera id, 0), as a server that loses the camera does;
the client's next connect-video starts it again. --sent-file F is made once
the stream's last block (and the stop notice) went out.

A 40001 from a new address begins a new session with that client (the
stream of the previous one ends), and so does one from the same address once
its session has connected (a client that bound the same port again); the
repeats of the 40001 that open a session are not answered again. A 40015
from the client ends its stream, and its next connect-video starts the
stream again.

A client plays a card recording over the video server as it plays live: it
opens a session and connects, and then asks the management server for the
playback, which has the camera play its card in place of its live stream.
With --card-plays (the management server's file of the same option, see
card_plays) the server does so too: a session's live stream goes out from
its connect-video on until a card playback for its camera arrives in the
file, and then the card's recording (stream 2) of the span asked for,
--card-rate frames (25 by default) for each of its seconds, each with
1 / --card-rate seconds of the A-law, and then nothing more, as the LAN
camera plays it; resends come from the card's blocks from then on.
"""

import signal
import socket
import struct
import sys
import threading
import time

from . import card_plays, media_blocks, media_peer, wire


def send_stray(client, camera, args):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as stray:
        stray.bind(('127.0.0.2', 0))
        body = media_blocks.block_body(camera, media_blocks.KEY, args.stream, 1, 0, 0, 1, b'\x01' * 10)
        stray.sendto(wire.frame(media_blocks.MEDIA_BLOCK, body), client)
        stray.sendto(media_blocks.fixed_answer(media_blocks.CLOSE_CHANNEL, camera, 99), client)
    time.sleep(0.05)


def stream_blocks(sock, client, items, camera, args, stop):
    """Sends `items`, (frame number, message) pairs, on their schedule."""
    for message in media_peer.paced(items, args.frame_gap, stop):
        sock.sendto(message, client)
    if stop.is_set():
        return
    if args.server_close is not None:
        time.sleep(0.3)
        sock.sendto(media_blocks.fixed_answer(media_blocks.CLOSE_CHANNEL, camera, args.server_close), client)
    media_peer.mark_sent(args)


class Play:
    """What one connect-video of a session streams, until `ended`: the live
    stream, or with a card (`card`, `card_plays_taken`) the card's recording
    once the client asked for it. `serving[0]` is the stream whose blocks
    are sent again on request."""

    def __init__(self, sock, client, camera, live, args, ended, serving, opened, card=None, card_plays_taken=None):
        self.sock, self.client, self.camera, self.args = sock, client, camera, args
        self.live = live
        self.ended = ended
        self.serving = serving
        self.opened = opened
        self.card = card
        self.card_plays_taken = card_plays_taken
        self.card_asked = threading.Event()

    def start(self):
        threading.Thread(target=self.stream_live, daemon=True).start()
        if self.card is not None:
            threading.Thread(target=self.card_when_asked, daemon=True).start()

    def stream_live(self):
        if self.args.stray:
            send_stray(self.client, self.camera, self.args)
        items = media_peer.rounds(*self.live, self.camera, self.args.loop)
        stream_blocks(self.sock, self.client, items, self.camera, self.args,
                      media_peer.AnyOf(self.ended, self.card_asked))

    def card_when_asked(self):
        # Beside the LAN camera a session of the live picture may be open
        # when a card play goes to the camera: a client asks for its card
        # play right after it opened the session for it.
        seconds = self.card_plays_taken.wait_seconds(self.camera, self.opened, card_plays.PLAY_WAIT, self.ended,
                                                     card_plays.ASKED_WITHIN)
        if seconds is None:
            return  # a live play
        self.card_asked.set()
        self.serving[0] = self.card.of(self.camera)[0]
        items = media_peer.card_span(self.card, self.camera, self.args, seconds)
        stream_blocks(self.sock, self.client, items, self.camera, self.args, self.ended)


def main(argv=None):
    p = media_peer.parser('camsim.video_server')
    p.add_argument('--server-close', type=int)
    p.add_argument('--stray', action='store_true')
    p.add_argument('--hold-connect', action='store_true')
    args = p.parse_args(argv)
    streams = media_peer.CameraStreams(args)
    card = media_peer.card_streams(args) if args.card_plays else None
    card_plays_taken = card_plays.Taker(args.card_plays) if args.card_plays else None
    serving = [streams.default[0]]  # the session's stream that resends come from
    opened = time.monotonic()  # when the session began
    recorder = media_blocks.Recorder(args.log, args.talk_out)
    stop = threading.Event()
    media_peer.stop_on_stdin_end(stop, args.max_seconds)
    client = None
    camera = args.camera
    connected = False  # the client's session got past its connect-video
    streaming = None
    ended = threading.Event()
    drop = threading.Event()
    signal.signal(signal.SIGUSR1, lambda _number, _frame: drop.set())
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 20)
        sock.bind(('127.0.0.1', args.port))
        sock.settimeout(0.2)
        media_peer.write_port(args.port_file, sock.getsockname()[1])
        while not stop.is_set():
            if drop.is_set():
                drop.clear()
                if streaming is not None:
                    ended.set()
                    ended = threading.Event()
                    streaming = None
                    sock.sendto(media_blocks.fixed_answer(media_blocks.CLOSE_CHANNEL, camera, 0), client)
            try:
                datagram, source = sock.recvfrom(65536)
            except socket.timeout:
                continue
            if len(datagram) < wire.HEADER.size:
                recorder.record(-1, len(datagram), datagram, error='short datagram')
                continue
            magic, msg_id, _version, total, _ = wire.HEADER.unpack_from(datagram)
            body = datagram[wire.HEADER.size:]
            extra = {'at': time.monotonic(), 'length': len(datagram)}
            if magic != wire.MAGIC or total != len(datagram):
                extra['error'] = 'bad header'
            if msg_id == media_blocks.TALK and len(body) >= 12:
                extra['sequence'] = struct.unpack_from('<I', body, 8)[0]
            recorder.record(msg_id, total, body, **extra)
            if msg_id == media_blocks.STUN_REQUEST and (source != client or connected):
                ended.set()
                ended = threading.Event()
                client = source
                if args.any_camera and len(body) >= 4:
                    camera = struct.unpack_from('<I', body, 0)[0]
                serving = [streams.of(camera)[0]]
                opened = time.monotonic()
                connected = False
                streaming = None
                sock.sendto(wire.frame(media_blocks.STUN_ANSWER, struct.pack('<III', camera, 0x3333, 0x4444)),
                            client)
            elif msg_id == media_blocks.CONNECT_VIDEO and source == client and not args.hold_connect:
                sock.sendto(media_blocks.fixed_answer(media_blocks.CONNECT_ANSWER, camera), client)
                connected = True
                if streaming is None:
                    serving[0] = streams.of(camera)[0]
                    streaming = Play(sock, client, camera, streams.of(camera), args, ended, serving, opened, card,
                                     card_plays_taken)
                    streaming.start()
            elif msg_id == media_blocks.CLOSE_CHANNEL and source == client and len(body) >= 16 and \
                    struct.unpack_from('<I', body, 12)[0] == camera:
                # The stream ends; the client's next connect-video starts it
                # again from the first frame.
                ended.set()
                ended = threading.Event()
                streaming = None
            elif msg_id == media_blocks.RESEND and client is not None and len(body) >= 12:
                serial = struct.unpack_from('<I', body, 4)[0]
                block = media_peer.resent_block(serving[0], serial, camera, args.loop)
                if block is not None:
                    sock.sendto(block, client)
    return 0


if __name__ == '__main__':
    sys.exit(main())
