"""The card playbacks a client asked for, passed from the management server
to the simulated camera (the LAN camera, or the video server that relays it).

A camera plays a card recording from the start the client asks for to the
recording's end, and then sends nothing more. The client asks the
management server (playback message 20241, wire command 0 at body 16; the
playback record's values 29-34, its start, at body 132, and its values
38-40, the time of day of its end, at body 168), which tells the camera.
Here the two run apart, so the server appends each request to a file, one
JSON line: the camera, the start and the end's time of day, and when it
arrived by the machine's monotonic clock, which every process of the
machine shares. A client opens the camera's stream and then asks; the
camera, which may accept the stream a moment late, takes for it the latest
request for itself that no stream took before and that came at most SLACK
seconds before it accepted the stream.
"""

import datetime
import json
import struct
import threading
import time

PLAYBACK = 20241
START = 0
COMMAND_AT = 16
RECORD_START_AT = 132
RECORD_END_AT = 168
POLL_SECONDS = 0.05
# How long a card stream waits for the playback request the management
# server passes on; a client sends it right after it opened the stream.
PLAY_WAIT = 20.0
# How long after a relayed stream opened the client's playback request may
# come for it to be that stream's: the client sends it once the stream's
# connect is answered, well within the camera's time-out.
ASKED_WITHIN = 10.0


class Requests:
    """The management server's side: appends each playback start to `path`."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def note(self, body):
        if len(body) < RECORD_END_AT + 12 or struct.unpack_from('<I', body, COMMAND_AT)[0] != START:
            return
        entry = {'camera': struct.unpack_from('<I', body, 0)[0],
                 'start': list(struct.unpack_from('<6i', body, RECORD_START_AT)),
                 'end': list(struct.unpack_from('<3i', body, RECORD_END_AT)),
                 'at': time.monotonic()}
        with self.lock, open(self.path, 'a', encoding='ascii') as out:
            out.write(json.dumps(entry) + '\n')


def seconds(entry):
    """The length of a request's span in whole seconds: from its start to
    the next time its end's time of day comes (a recording runs into the next
    day at most); 0 for one that names no valid time."""
    try:
        start = datetime.datetime(*entry['start'])
        end = datetime.datetime.combine(start.date(), datetime.time(*entry['end']))
    except (KeyError, TypeError, ValueError, OverflowError):
        return 0
    if end < start:
        end += datetime.timedelta(days=1)
    return int((end - start).total_seconds())


class Taker:
    """The camera's side: the span each of its card streams plays."""

    SLACK = 2.0

    def __init__(self, path):
        self.path = path
        self.taken = float('-inf')
        self.lock = threading.Lock()

    def latest(self, camera, since):
        """The latest request for `camera` that came after `since`, or None."""
        try:
            with open(self.path, encoding='ascii') as f:
                lines = f.read().splitlines()
        except OSError:
            return None
        found = None
        for line in lines:
            try:
                entry = json.loads(line)
            except ValueError:
                continue  # a line being written
            if entry.get('camera') == camera and entry.get('at', 0) > since:
                found = entry
        return found

    def wait_seconds(self, camera, opened, limit, stop, asked_within=None):
        """The length of the span asked for the stream of `camera` accepted
        at `opened`, once its request is there; None when none came within
        `limit` seconds or `stop` was set. With `asked_within`, only a request
        that came at most that many seconds after the stream was accepted
        is its: a client opens a card stream and asks at once, and a stream
        opened long before is another play's."""
        deadline = time.monotonic() + limit
        while not stop.is_set():
            with self.lock:
                entry = self.latest(camera, max(opened - self.SLACK, self.taken))
                if entry is not None and asked_within is not None and entry['at'] > opened + asked_within:
                    return None
                if entry is not None:
                    self.taken = entry['at']
                    return seconds(entry)
            if time.monotonic() >= deadline:
                return None
            stop.wait(POLL_SECONDS)
        return None
