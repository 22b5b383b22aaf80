#!/usr/bin/env python3
"""The simulated camera service on loopback, whole, for trying the client
without an account: the login server with a demo account, three fisheye
cameras (ceiling, wall, desk) and a PTZ dome, the management server, a LAN
camera and a video server streaming each camera's picture with its private
lens record, a web server with the camera-type and lens tables, a time server
(tools/timesim) that answers with this machine's clock, and a data folder
whose Config.ini points the client at all of it, so that the client asks no
outside host.

usage: demo_service.py [--folder DIR] [--cameras N] [--account NAME:PASSWORD]
                       [--picture-size PIXELS]
                       [--clip-seconds S] [--clip-folder DIR] [--seconds S]
                       [--card-index MINUTES]
                       [--card-files N] [--cloud-store FILE] [--cloud-only]
                       [--mgr-fault KIND:ID] [--login-fault KIND:ID[:ARG]]
                       [--route both|lan-camera|video-server]
                       [--info-file FILE]
                       [--custom-key KEY --protector PROGRAM] [--peer-logs]
                       [--run PROGRAM [ARGUMENTS...]]

Runs in the foreground and prints what it started; Ctrl-C (or SIGTERM, or
--seconds) stops every process it started. --run starts the client (or any
program) with APPDATA set to the prepared data folder once the service is
up; the service stops when that program ends, and the script ends with the
program's exit status. Without --folder it works in a
new temporary folder and removes it at the end (kept, for its logs, when
something failed). Started again with the same --folder, it sets in the data
folder only the servers' new ports, the cameras' region and the remembered
account, and keeps the rest, the user's settings among them. --info-file
gets the same facts as JSON (ports, account, data folder, cameras, process
ids) once the service is up.

The servers are tools/camsim's. The pictures come from ffmpeg: a room of
straight lines seen through each camera's lens (tools/demo/fisheye_room.py),
a square fisheye circle on black of --picture-size, with a ball going round;
each carries the private SEI lens record (a panorama record of kind 3, the
dome's a PTZ record of kind 4) made by tools/streamfix/stream_fixture.py.
Each camera plays its picture round after round; cameras of one mount share
it. With --custom-key the pictures are protected as a camera with that
custom video key protects them: PROGRAM (the tests' protect_clip) gives the
SEI's security fields and encrypts the frames, and the client asks for the
key. Only Python's standard library and ffmpeg are used.

To see a fisheye camera unwrapped: double-click it in the device list
(Lobby hangs from the ceiling, Hall is on a wall, Desk stands on a desk),
then click the round unwrap switch at the right end of the play bar. The
ceiling and desk cameras show four views around the room and the whole
circle, the wall camera one wide view; drag in a view to turn it, turn the
mouse wheel over it to zoom, click the switch again for the circle as the
camera sends it. Dome is a PTZ camera: its arrows are under the list.
"""

import argparse
import concurrent.futures
import functools
import http.server
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(TOOLS, "streamfix"))
import stream_fixture  # noqa: E402
import fisheye_room  # noqa: E402
import profile_file  # noqa: E402
import saved_user  # noqa: E402

PROGRAM_FOLDER = "OstrelS"  # the client's data folder inside APPDATA
LOOPBACK = "127.0.0.1"
FRAME_RATE = 25
PICTURE_SIZE = 1024  # the side of a fisheye picture, by default
LENS_NUMBER = 77  # of the PTZ camera, whose lens record the web tables hold

# Names, models and mounts of the cameras. The fisheye models are panoramic
# camera types (the model rule gives 1: eight characters before the dash, 12
# or less at position 6, no "Y"); "YT" makes the dome a PTZ camera (type 2),
# for which the device list shows the PTZ pad.
CAMERAS = [
    ("Lobby", "QNF1CE12-360", "ceiling"),
    ("Hall", "QNF1WL10-360", "wall"),
    ("Desk", "QNF1DK08-360", "desk"),
    ("Dome", "QNF1YT20-PTZ", "ptz"),
    ("Garage", "QNF1CE12-360", "ceiling"),
    ("Office", "QNF1WL10-360", "wall"),
]
FIRST_CAMERA_ID = 1001

# The mount tilt each fisheye's lens record names: the view layouts are
# chosen by it.
MOUNT_TILT = {"ceiling": 90, "wall": 0, "desk": -90}

# Camera-type table: the series of the models above.
CAMERA_TYPES = [{"camera_type": "QNF1", "series": "3"}]

# The service region of the client and of every camera: a camera of another
# region would ask the user to sign in again on that region's server.
REGION = "sh"

# What --help ends with: the last paragraph above.
HOW_TO_UNWRAP = __doc__.rstrip().split("\n\n")[-1]


def log(text):
    print(text, flush=True)


# The media -----------------------------------------------------------------

def sei_fields(mount, size, security=None):
    """The lens record of a camera's pictures, as the private SEI carries it.

    A fisheye sends a panorama record (kind 3) whose type code has the
    layout of low nibble 2, the one the stream platform takes over: the
    picture is `size` square, the lens circle fills it (centre offsets 255
    put it in the middle, the radius is half the side) and the tilt names
    the mount. The PTZ camera sends a PTZ record (kind 4) whose type code
    (nibble 5) names its lens, which the web tables' lens record corrects.
    The security words name the default key with no frame kind protected,
    so the picture plays as it is (words of 0 would put 00 00 00 into the
    unit), unless `security` gives the fields of a protected stream."""
    fields = dict(stream_fixture.FIELDS)
    fields.update(rate1=FRAME_RATE, rate2=FRAME_RATE, size=72, sec_low=0x01010100)
    if mount == "ptz":
        width, height = fisheye_room.picture_size(mount, size)
        fields.update(nibble=5, width=width, height=height, lens_type=5, lens_number=LENS_NUMBER, pan_range=3600,
                      off_x=255, off_y=255, radius2=width // 4)
    else:
        tilt = MOUNT_TILT[mount]
        # Tilt -90 is a zero byte behind the type code's two empty top bytes:
        # the desk camera stands turned by a degree (which the views do not
        # use), so that the unit holds no 00 00 00.
        fields.update(nibble=2, width=size, num=1, den=1, lens_type=1, lens_number=9, off_x=255, off_y=255,
                      radius2=size // 4, tilt7=(tilt + 90) // 2, rotate9=1 if tilt == -90 else 0)
    fields.update(security or {})
    return fields


def sei_kind(mount):
    return 4 if mount == "ptz" else 3


def type_code(mount, size):
    return stream_fixture.type_code(sei_fields(mount, size))


class Protection:
    """The camera side of a custom video key, through the protector program."""

    def __init__(self, program, key):
        self.program = program
        self.key = key

    def run(self, *arguments):
        done = subprocess.run([self.program] + list(arguments), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise SystemExit("%s failed: %s" % (self.program, done.stderr.strip()))
        return done.stdout

    def sei_security(self):
        """The SEI's security fields, from the program's "name=value" pairs."""
        fields = {}
        for pair in self.run("fields", self.key).split():
            name, _, value = pair.partition("=")
            if name not in stream_fixture.FIELDS:
                raise SystemExit("%s gave an unknown SEI field %s" % (self.program, name))
            fields[name] = int(value, 0)
        return fields

    def encrypt(self, clear, protected):
        self.run("encrypt", self.key, clear, protected)


def room_clip(folder, mount, size, seconds, made_clips):
    """The bytes of fisheye_room.py's clip of the room: the one in
    `made_clips` (a folder of its "clips" command) when that holds it, else
    made now."""
    if made_clips:
        made = os.path.join(made_clips, fisheye_room.clip_name(mount, size, seconds, FRAME_RATE))
        if os.path.isfile(made):
            with open(made, "rb") as f:
                return f.read()
    raw = os.path.join(folder, "%s_raw.h264" % mount)
    fisheye_room.make_clip(mount, size, seconds, FRAME_RATE, raw)
    with open(raw, "rb") as f:
        data = f.read()
    os.remove(raw)
    return data


def make_clip(folder, mount, size, seconds, protection=None, made_clips=None):
    """The camera's H.264 clip of the room (see fisheye_room.py) with 4-byte
    start codes, a key frame every second and the lens record before every
    key frame, protected with `protection` when given; returns its path."""
    data = room_clip(folder, mount, size, seconds, made_clips)
    security = protection.sei_security() if protection else None
    unit = stream_fixture.build_unit(sei_kind(mount), sei_fields(mount, size, security))
    if not stream_fixture.emulation_free(unit):
        raise SystemExit("the %s camera's SEI puts 00 00 0x into the unit" % mount)
    clip = os.path.join(folder, "%s.h264" % mount)
    with open(clip, "wb") as f:
        f.write(stream_fixture.inject(stream_fixture.four_byte(data), bytes(unit)))
    if protection is None:
        return clip
    protected = os.path.join(folder, "%s_protected.h264" % mount)
    protection.encrypt(clip, protected)
    return protected


def make_clips(folder, mounts, size, seconds, protection=None, made_clips=None):
    """One clip per mount, made side by side; {mount: path}."""
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(mounts)) as pool:
        made = {mount: pool.submit(make_clip, folder, mount, size, seconds, protection, made_clips)
                for mount in mounts}
        return {mount: future.result() for mount, future in made.items()}


# The web server's tables ---------------------------------------------------

def identity_lens_record(lens_id, width, height):
    """A 96-byte lens-correction record that maps every point of a picture of
    that size to itself: the ten coefficients of x and of y are 0 but x's
    linear one and y's, which are 1 in fixed point (2^26)."""
    one = 1 << 26
    head = 0 | width << 4 | height << 18 | 1000 << 43 | 10 << 57
    sizes = width | height << 14 | lens_id << 28
    a = [0, one] + [0] * 8
    b = [0, 0, 0, one] + [0] * 6
    record = head.to_bytes(8, "little") + sizes.to_bytes(8, "little")
    for value in a + b:
        record += (value & 0xFFFFFFFF).to_bytes(4, "little")
    return record


def write_tables(site, size):
    """The files the web server answers with: the camera-type and lens tables
    ("/Index/showCameraType", "/Index/getLensConfig": the PTZ camera's lens),
    the region prefix ("/Index/GetUrlPrefix?code=..." for any code) and the
    version check ("/Index/CheckClientVesion?...": -1, nothing newer)."""
    index = os.path.join(site, "Index")
    os.makedirs(index, exist_ok=True)
    code = type_code("ptz", size)
    width, height = fisheye_room.picture_size("ptz", size)
    lens = [{"PanoTypeEx": str(code), "sensor": "demo sensor", "lens": "demo dome",
             "byte": identity_lens_record(code >> 7 & 0xFFFF, width, height).hex()}]
    answers = {"showCameraType": json.dumps(CAMERA_TYPES), "getLensConfig": json.dumps(lens),
               "GetUrlPrefix": REGION, "CheckClientVesion": "-1"}
    for name, text in answers.items():
        with open(os.path.join(index, name), "w", encoding="utf-8") as f:
            f.write(text)


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def start_web_server(site):
    server = http.server.ThreadingHTTPServer((LOOPBACK, 0), functools.partial(QuietFiles, directory=site))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# The client's data folder --------------------------------------------------

UDP_PORTS = 40  # the client's local UDP ports for the video server, one per play in turn


def free_udp_range():
    """The first and last of UDP_PORTS ports that nobody holds now, from a
    random place below the system's own ephemeral ports: clients of two
    services on one machine (two test runs, or a test beside the demo) do not
    meet on one port, as they would on the client's fixed default range."""
    chooser = random.SystemRandom()
    for _ in range(200):
        first = chooser.randrange(20000, 32000 - UDP_PORTS)
        probes = []
        try:
            for port in range(first, first + UDP_PORTS):
                probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                probes.append(probe)
                probe.bind(("", port))  # as the client binds
        except OSError:
            continue
        finally:
            for probe in probes:
                probe.close()
        return first, first + UDP_PORTS - 1
    raise SystemExit("no free range of %d UDP ports" % UDP_PORTS)


def write_endpoint_section(appdata, login_port, web_base, time_port):
    """Points the client's Config.ini at the service and its time server,
    names the local UDP ports to play from and the cameras' region; returns
    the file's path. Only these values change: a folder kept from an earlier
    run keeps the user's settings and whatever else the file holds."""
    folder = os.path.join(appdata, PROGRAM_FOLDER)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "Config.ini")
    first, last = free_udp_range()
    profile_file.set_values(path, "Service", {
        "LoginHost": LOOPBACK, "LoginPort": str(login_port), "WebServer": web_base, "UdpPortFirst": str(first),
        "UdpPortLast": str(last), "TimeServers": "%s:%d" % (LOOPBACK, time_port)})
    # A camera of another region would send the client to that region's server.
    profile_file.set_values(path, "Config", {"LOCA": REGION})
    return path


def prepare_data_folder(appdata, login_port, web_base, time_port, account):
    """Config.ini, and the saved sign-in of `account` (NAME, PASSWORD) unless
    it is None; returns Config.ini's path. A file that cannot be read or
    updated, or an account the files cannot hold, ends the run with the
    reason."""
    try:
        config = write_endpoint_section(appdata, login_port, web_base, time_port)
        if account:
            saved_user.write_saved_user(os.path.dirname(config), *account)
        return config
    except (OSError, ValueError) as error:
        raise SystemExit("could not prepare the data folder %s: %s" % (os.path.join(appdata, PROGRAM_FOLDER), error))


# The simulated servers -----------------------------------------------------

def remove_stale(path):
    """Removes a file an earlier run left in the folder, if there is one."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class Peers:
    """The processes started, each in a session of its own so that the
    terminal's Ctrl-C reaches only this script, which ends them in order.
    Each ends by itself when its standard input closes, so none outlives
    this script even when it is killed."""

    def __init__(self, folder, max_seconds):
        self.folder = folder
        self.max_seconds = max_seconds
        self.processes = []  # (name, Popen)

    def start(self, name, module, arguments):
        port_file = os.path.join(self.folder, name + ".port")
        # A folder kept from an earlier run still holds that run's port: only
        # the port this server writes counts.
        remove_stale(port_file)
        command = [sys.executable, "-m", module] + arguments + ["--port-file", port_file,
                                                               "--max-seconds", str(self.max_seconds)]
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.join(TOOLS, tool) for tool in ("camsim", "timesim")))
        with open(os.path.join(self.folder, name + ".log"), "wb") as errors:
            process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=errors, stderr=errors,
                                       env=env, start_new_session=True)
        self.processes.append((name, process))
        return self.wait_port(name, process, port_file)

    def wait_port(self, name, process, port_file, limit=30.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            try:
                with open(port_file, encoding="ascii") as f:
                    return int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
            if process.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit("%s did not start; see %s" % (name, os.path.join(self.folder, name + ".log")))

    def ended(self):
        """The name of a process that ended by itself, or None."""
        for name, process in self.processes:
            if process.poll() is not None:
                return name
        return None

    def stop(self):
        """Closes every standard input, then waits; a process that does not
        end in time is killed."""
        for _name, process in reversed(self.processes):
            try:
                process.stdin.close()
            except OSError:
                pass
        deadline = time.monotonic() + 5.0
        for _name, process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def device_file(folder, count, firmware="X_V4.5.71", storage=3):
    """The account's cameras for the login server, and what each tells the
    management server about itself (firmware, Wi-Fi, memory card, cloud
    storage), so that the client's list shows what a real camera would.
    `storage` is where the cameras keep their records: 3 on the card or in
    the cloud as the user chooses, 1 in the cloud only."""
    cameras = []
    answers = []
    for i, (name, model, _mount) in enumerate(CAMERAS[:count]):
        camera_id = FIRST_CAMERA_ID + i
        cameras.append({"id": camera_id, "identity": "QNDEMO%07d" % camera_id, "model": model, "name": name,
                        "text": "", "short_text": REGION})
        answers.append({"camera": camera_id, "firmware": firmware, "wifi": "DemoNet", "level": 3 - i % 2,
                        "address": "192.168.1.%d" % (20 + i), "card": [1, 0, 30436, 12000 + 500 * i, 0, 0, 0],
                        "storage": storage, "online": True})
    path = os.path.join(folder, "devices.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(cameras, f, indent=1)
    with open(os.path.join(folder, "camera_answers.json"), "w", encoding="utf-8") as f:
        json.dump(answers, f, indent=1)
    return path, cameras


def peer_log_files(folder):
    """Where the peers keep what they received when asked to: the management
    server's requests, one JSON line each, and the talk audio that reached
    the LAN camera and the video server."""
    return {"mgr_log": os.path.join(folder, "mgr.requests"),
            "camera_talk": os.path.join(folder, "lan_camera.talk"),
            "video_talk": os.path.join(folder, "video_server.talk")}


def start_service(peers, folder, clips, account, cameras_file, frame_gap, card_index=None, card_files=None,
                  peer_logs=None, mgr_extra=(), route="both", login_extra=()):
    """Starts the media peers, the management server, the login server and
    the time server; returns their ports. `clips` maps each camera id to its clip (the first
    is also the stream of any other id). With `card_index` the cameras' cards hold those
    minutes of every day, with `card_files` that many files from
    2026-12-10 00:00:30; the LAN camera, or the video server for a play on
    the public route, plays them back, each from the start the client asks
    for to its end. `peer_logs` (from
    peer_log_files) keeps what the peers received; `mgr_extra` and
    `login_extra` are more options of the management and the login server. `route` names the play routes the
    management server offers: "both", or only the "lan-camera" or the
    "video-server" (the other one is left unanswered)."""
    ports = {}
    media = ["--h264", next(iter(clips.values())), "--any-camera", "--loop", "--frame-gap", str(frame_gap)]
    for camera, clip in clips.items():
        media += ["--camera-h264", "%d=%s" % (camera, clip)]
    # The camera plays what the client asks the management server for, and
    # no more than the recording holds.
    card_plays = ["--card-plays", os.path.join(folder, "card_plays.jsonl")] if card_index or card_files else []
    card = ["--card"] + card_plays if card_plays else []
    camera_talk = ["--talk-out", peer_logs["camera_talk"]] if peer_logs else []
    video_talk = ["--talk-out", peer_logs["video_talk"]] if peer_logs else []
    mgr_log = ["--log", peer_logs["mgr_log"]] if peer_logs else []
    ports["camera"] = peers.start("lan_camera", "camsim.lan_camera",
                                  media + card + camera_talk +
                                  ["--manifest", os.path.join(folder, "lan_camera.manifest")])
    # The video server relays the camera's card recordings as the camera
    # plays them, for a client whose play took the public route (beside the
    # LAN camera too, after a live play that fell back to it).
    ports["video"] = peers.start("video_server", "camsim.video_server",
                                 media + card_plays + video_talk +
                                 ["--manifest", os.path.join(folder, "video_server.manifest")])
    routes = []
    if route != "lan-camera":
        routes += ["--video-port", str(ports["video"])]
    if route != "video-server":
        routes += ["--camera-port", str(ports["camera"])]
    ports["mgr"] = peers.start("mgr", "camsim", ["mgr", "--port", "0"] + routes +
                                                ["--camera-file", os.path.join(folder, "camera_answers.json")] +
                                 (["--card-index", card_index] if card_index else []) +
                                 (["--card-files", str(card_files)] if card_files else []) + card_plays + mgr_log +
                                 list(mgr_extra))
    ports["login"] = peers.start("login", "camsim", ["login", "--port", "0", "--account", account, "--device-file",
                                                     cameras_file, "--mgr-port", str(ports["mgr"])] +
                                 list(login_extra))
    # The count is this run's: an earlier run's stays until the first answer otherwise.
    remove_stale(time_requests_file(folder))
    ports["time"] = peers.start("time_server", "ntp_responder", ["--count-file", time_requests_file(folder)])
    return ports


def time_requests_file(folder):
    """Where the time server keeps the number of requests it answered."""
    return os.path.join(folder, "time_server.requests")


# The run ---------------------------------------------------------------------

def mgr_options(args):
    """The management server's options that the command line passes on."""
    options = ["--cloud-store", args.cloud_store] if args.cloud_store else []
    for fault in args.mgr_fault:
        options += ["--fault", fault]
    return options


def login_options(args):
    """The login server's options that the command line passes on."""
    return [option for fault in args.login_fault for option in ("--fault", fault)]


def parse_args(argv):
    p = argparse.ArgumentParser(prog="demo_service.py", description=__doc__.split("\n\n")[0],
                                epilog=HOW_TO_UNWRAP, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--folder", help="work in this folder and leave it, its data folder's settings kept for the next "
                                    "start (default: a new temporary folder, removed)")
    p.add_argument("--cameras", type=int, default=4, choices=range(1, len(CAMERAS) + 1), metavar="N",
                   help="cameras of the account (1 to %d, default 4): Lobby on a ceiling, Hall on a wall, Desk "
                        "on a desk, the PTZ dome Dome, then Garage (ceiling) and Office (wall)" % len(CAMERAS))
    p.add_argument("--picture-size", type=int, default=PICTURE_SIZE, metavar="PIXELS",
                   help="the side of the fisheye pictures (a multiple of 16, 256 to 4096; default %d); the dome's "
                        "picture is as wide and 16:9" % PICTURE_SIZE)
    p.add_argument("--account", default="demo:demo360", help="NAME:PASSWORD (default demo:demo360)")
    p.add_argument("--clip-seconds", type=int, default=10, help="length of the picture that plays round after round")
    p.add_argument("--clip-folder", metavar="DIR",
                   help="take the pictures from the clips fisheye_room.py's \"clips\" made here, when it holds them")
    p.add_argument("--seconds", type=float, default=0, help="stop after this many seconds (default: on Ctrl-C)")
    p.add_argument("--card-index", metavar="MINUTES",
                   help='the minutes of every day that the cameras\' memory cards hold, as "0-4,30,1439" '
                        '(default: the cards hold nothing)')
    p.add_argument("--card-files", type=int, metavar="N",
                   help="the cameras run a firmware without a record index and their memory cards hold N "
                        "one-minute files from 2026-12-10 00:00:30")
    p.add_argument("--cloud-store", metavar="FILE",
                   help="the management server answers the cloud credentials request from this object store's "
                        "store.txt (default: placeholder credentials that reach no store)")
    p.add_argument("--cloud-only", action="store_true",
                   help="the cameras keep their records in cloud storage only (by default on their memory card or "
                        "in the cloud, as the user chooses)")
    p.add_argument("--mgr-fault", action="append", default=[], metavar="KIND:ID",
                   help="a fault of the management server's for one request, as its --fault takes it")
    p.add_argument("--login-fault", action="append", default=[], metavar="KIND:ID[:ARG]",
                   help="a fault of the login server's for one request, as its --fault takes it (stall:10020:2: "
                        "the first two device-list requests go unanswered)")
    p.add_argument("--route", choices=("both", "lan-camera", "video-server"), default="both",
                   help="the play routes offered: both (the default), or only the LAN camera's or the video "
                        "server's, as for a camera on the user's network or one away from it")
    p.add_argument("--sign-in-by-hand", action="store_true",
                   help="leave the client signed out (by default its data folder remembers the account, so that "
                        "it signs in by itself)")
    p.add_argument("--info-file", help="write what was started as JSON here once it is up")
    p.add_argument("--custom-key", help="protect the picture with this custom video key (needs --protector)")
    p.add_argument("--protector", help="the program that protects the picture (the tests' protect_clip)")
    p.add_argument("--peer-logs", action="store_true",
                   help="keep the management server's requests (mgr.requests) and the talk audio the LAN camera "
                        "and the video server receive (lan_camera.talk, video_server.talk) in the folder")
    p.add_argument("--run", nargs=argparse.REMAINDER, metavar="PROGRAM",
                   help="then start PROGRAM (the rest of the line) with APPDATA set; the service stops when it ends")
    args = p.parse_args(argv)
    if ":" not in args.account:
        p.error("--account takes NAME:PASSWORD")
    if args.clip_seconds < 1:
        p.error("--clip-seconds takes a whole number of seconds, 1 or more")
    if args.picture_size < 256 or args.picture_size > 4096 or args.picture_size % 16:
        p.error("--picture-size takes a multiple of 16 from 256 to 4096")
    if args.run is not None and not args.run:
        p.error("--run takes a program")
    if (args.custom_key is None) != (args.protector is None):
        p.error("--custom-key and --protector go together")
    if args.custom_key is not None and not args.custom_key:
        p.error("--custom-key takes a key")
    return args


def write_info(path, info):
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8") as f:
        json.dump(info, f, indent=1)
    os.replace(temporary, path)


def report(info, folder, own_folder):
    log("The simulated camera service runs on %s:" % LOOPBACK)
    log("  login server     port %d  (account %r, password %r)" % (info["ports"]["login"], info["account"],
                                                                   info["password"]))
    log("  management       port %d" % info["ports"]["mgr"])
    log("  video server     UDP port %d" % info["ports"]["video"])
    log("  LAN camera       TCP port %d" % info["ports"]["camera"])
    log("  web tables       %s/Index/showCameraType, /Index/getLensConfig" % info["web"])
    log("  time server      UDP port %d" % info["ports"]["time"])
    for camera in info["cameras"]:
        log("  camera %d  %-8s %s" % (camera["id"], camera["name"], camera["model"]))
    removed = " (a new one, removed at the end unless something failed)" if own_folder else ""
    log("  its folder       %s%s" % (folder, removed))
    log("  APPDATA=%s" % info["appdata"])
    log("  (its %s)" % info["config"])
    if not info["program"]:
        log("Start the client with that APPDATA and sign in; Ctrl-C stops the service.")


def start_program(command, appdata):
    """The client, started with the prepared data folder in the terminal's
    process group, so that Ctrl-C reaches it too."""
    try:
        return subprocess.Popen(command, env=dict(os.environ, APPDATA=appdata))
    except OSError as error:
        raise SystemExit("could not start %s: %s" % (command[0], error))


def end_program(program):
    if program is None or program.poll() is not None:
        return
    program.terminate()
    try:
        program.wait(5.0)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()


def run(args):
    own_folder = args.folder is None
    folder = tempfile.mkdtemp(prefix="ostrels-demo-") if own_folder else os.path.abspath(args.folder)
    os.makedirs(folder, exist_ok=True)
    if args.info_file:
        # Whoever waits for it must not read an earlier run's.
        remove_stale(args.info_file)
    stop = threading.Event()

    def on_signal(_number, _frame):
        stop.set()

    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)
    # A limit for the peers too, should this script be stopped in a way it cannot see.
    max_seconds = args.seconds + 60 if args.seconds > 0 else 30 * 24 * 3600
    peers = Peers(folder, max_seconds)
    web = None
    program = None
    result = 1
    try:
        name, _, password = args.account.partition(":")
        protection = Protection(args.protector, args.custom_key) if args.custom_key else None
        # A camera older than the record index lists its card's files instead.
        firmware = "X_V3.7.00" if args.card_files else "X_V4.5.71"
        cameras_file, cameras = device_file(folder, args.cameras, firmware, 1 if args.cloud_only else 3)
        mounts = [mount for _name, _model, mount in CAMERAS[:args.cameras]]
        made = make_clips(folder, sorted(set(mounts)), args.picture_size, args.clip_seconds, protection,
                          args.clip_folder)
        clips = {camera["id"]: made[mount] for camera, mount in zip(cameras, mounts)}
        peer_logs = peer_log_files(folder) if args.peer_logs else None
        ports = start_service(peers, folder, clips, args.account, cameras_file, 1.0 / FRAME_RATE, args.card_index,
                              args.card_files, peer_logs, mgr_options(args), args.route, login_options(args))
        site = os.path.join(folder, "web")
        write_tables(site, args.picture_size)
        web = start_web_server(site)
        web_base = "http://%s:%d" % (LOOPBACK, web.server_address[1])
        appdata = os.path.join(folder, "appdata")
        config = prepare_data_folder(appdata, ports["login"], web_base, ports["time"],
                                     None if args.sign_in_by_hand else (name, password))
        info = {"ports": ports, "web": web_base, "account": name, "password": password, "appdata": appdata,
                "config": config, "clip": clips[cameras[0]["id"]], "pid": os.getpid(),
                "time_requests": time_requests_file(folder),
                "peers": {peer: process.pid for peer, process in peers.processes},
                "cameras": [{"id": c["id"], "name": c["name"], "model": c["model"], "mount": mount,
                             "clip": clips[c["id"]], "type_code": str(type_code(mount, args.picture_size))}
                            for c, mount in zip(cameras, mounts)],
                "picture_size": args.picture_size, "lens_fov": str(fisheye_room.LENS_FOV),
                "program": args.run or []}
        info.update(peer_logs or {})
        report(info, folder, own_folder)
        if args.info_file:
            write_info(args.info_file, info)
        if args.run:
            program = start_program(args.run, appdata)
        deadline = time.monotonic() + args.seconds if args.seconds > 0 else None
        while not stop.wait(0.5 if program is None else 0.1):
            ended = peers.ended()
            if ended:
                log("%s ended by itself; see %s" % (ended, os.path.join(folder, ended + ".log")))
                return result
            if program is not None and program.poll() is not None:
                # A program ended by a signal reports it as a shell does.
                result = program.returncode if program.returncode >= 0 else 128 - program.returncode
                return result
            if deadline is not None and time.monotonic() >= deadline:
                break
        result = 0
        return result
    finally:
        end_program(program)
        if web is not None:
            web.shutdown()
            web.server_close()
        peers.stop()
        if own_folder and result == 0:
            shutil.rmtree(folder, ignore_errors=True)
        elif own_folder:
            log("Its folder %s is kept for its logs." % folder)
        log("The simulated camera service stopped.")


def main(argv=None):
    return run(parse_args(sys.argv[1:] if argv is None else argv))


if __name__ == "__main__":
    sys.exit(main())
