#!/usr/bin/env python3
"""The demo cameras' pictures: a room a person can judge, seen through the
cameras' lenses. The room is a cube whose four walls (red ahead, green to
the right, blue behind, yellow to the left) carry a dark grid, whose
ceiling is a light grid and whose floor a black and white checkerboard: it
is all straight lines, so that an unwrapped view that shows them straight
is a right one. A white ball circles through the picture, so that the views
visibly follow it.

A fisheye camera sees the room as a square picture with its lens circle on
black, the circle's radius half the side, made by ffmpeg's v360 from the
room. The lens of these cameras, as the client's projection engine models
it, maps the angle off the axis to the radius almost exactly as a
stereographic lens of LENS_FOV degrees does (within a quarter of a degree
over the circle), so the circle is v360's stereographic output ("sg") of
that field of view. Mounts: "ceiling" looks down, "wall" ahead, "desk" up.
A "ptz" camera sees a plain 16:9 picture of the room, looking a little down.

usage:
  fisheye_room.py still MOUNT SIZE OUT.yuv   the picture without the ball, one
                                           raw yuv420p frame
  fisheye_room.py clip MOUNT SIZE SECONDS RATE OUT.h264
                                           an H.264 clip of it with the ball
                                           (as x264 writes it)
  fisheye_room.py clips FOLDER RATE SIZE:SECONDS:MOUNT[,MOUNT...]...
                                           such clips, made once for many
                                           starts of the demo service, each
                                           named by clip_name in FOLDER

Only Python's standard library and ffmpeg are used.
"""

import math
import os
import subprocess
import sys
import tempfile

LENS_FOV = 217.1  # degrees across the circle
FACE = 512  # pixels of a wall of the room in the cube map
GRID = 64  # pixels between the room's lines
MOUNTS = ("ceiling", "wall", "desk", "ptz")
# v360's pitch of each mount (positive looks up).
PITCH = {"ceiling": -90, "wall": 0, "desk": 90, "ptz": -20}
PTZ_FOV = 90  # degrees across a PTZ camera's picture


def picture_size(mount, size):
    """(width, height) of a camera's picture of side `size`: the fisheye is
    square, a PTZ camera's picture 16:9 at that width (height a multiple of
    16)."""
    if mount == "ptz":
        return size, size * 9 // 16 // 16 * 16
    return size, size


def room_graph():
    """A filter graph with no input whose one frame is the room's cube map,
    3 x 2 faces in v360's order: right, left, up; down, front, back."""
    def wall(colour):
        return "color=c=%s:s=%dx%d:r=1:d=1,drawgrid=w=%d:h=%d:t=4:c=0x202020" % (colour, FACE, FACE, GRID, GRID)
    ceiling = "color=c=0xe0e0e0:s=%dx%d:r=1:d=1,drawgrid=w=%d:h=%d:t=4:c=0x606060" % (FACE, FACE, GRID, GRID)
    floor = ("nullsrc=s=%dx%d:r=1:d=1,format=gray,geq='if(mod(floor(X/%d)+floor(Y/%d),2),235,20)',format=yuv420p"
             % (FACE, FACE, GRID, GRID))
    faces = [wall("0x40a040"), wall("0xd0c040"), ceiling, floor, wall("0xc04040"), wall("0x4060c0")]
    parts = ["%s[f%d]" % (face, i) for i, face in enumerate(faces)]
    return ";".join(parts) + ";[f0][f1][f2]hstack=3[top];[f3][f4][f5]hstack=3[bottom];[top][bottom]vstack"


def lens_filter(mount, size):
    """The filter that turns the cube map into the camera's picture."""
    width, height = picture_size(mount, size)
    if mount == "ptz":
        vertical = 2 * math.degrees(math.atan(math.tan(math.radians(PTZ_FOV / 2)) * height / width))
        return "v360=input=c3x2:output=flat:h_fov=%g:v_fov=%.4f:w=%d:h=%d:pitch=%d" % (
            PTZ_FOV, vertical, width, height, PITCH[mount])
    return "v360=input=c3x2:output=sg:h_fov=%g:v_fov=%g:w=%d:h=%d:pitch=%d" % (
        LENS_FOV, LENS_FOV, width, height, PITCH[mount])


def black_outside_circle(frame, size):
    """Blackens a square yuv420p frame of side `size` outside its inscribed
    circle, row by row (Y 16, U and V 128)."""
    frame = bytearray(frame)
    planes = ((0, size, 16), (size * size, size // 2, 128), (size * size * 5 // 4, size // 2, 128))
    for offset, side, black in planes:
        radius = side / 2
        for row in range(side):
            dy = row + 0.5 - radius
            half = math.sqrt(max(0.0, radius * radius - dy * dy))
            inside_from = max(0, min(side, int(math.ceil(radius - half - 0.5))))
            inside_to = max(inside_from, min(side, int(math.floor(radius + half - 0.5)) + 1))
            start = offset + row * side
            frame[start:start + inside_from] = bytes([black]) * inside_from
            frame[start + inside_to:start + side] = bytes([black]) * (side - inside_to)
    return bytes(frame)


def run(command, **kwargs):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise SystemExit("ffmpeg failed: %s" % done.stderr.decode(errors="replace").strip()[-400:])
    return done.stdout


def check(mount, size):
    if mount not in MOUNTS:
        raise SystemExit("no such mount: %s (%s)" % (mount, ", ".join(MOUNTS)))
    if size < 256 or size % 16:
        raise SystemExit("the picture size is a multiple of 16, at least 256: %d" % size)


def make_still(mount, size, out):
    """The camera's picture of the room without the ball, as one raw yuv420p
    frame (the fisheye's circle on black)."""
    check(mount, size)
    frame = run(["ffmpeg", "-v", "error", "-filter_complex", room_graph() + "," + lens_filter(mount, size),
                 "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"])
    if mount != "ptz":
        frame = black_outside_circle(frame, size)
    with open(out, "wb") as f:
        f.write(frame)


def make_clip(mount, size, seconds, rate, out):
    """`seconds` of the camera's picture at `rate` frames a second with the ball
    going once round, as a raw H.264 stream: a key frame every second, no
    B-frames, 4:2:0."""
    width, height = picture_size(mount, size)
    with tempfile.TemporaryDirectory(prefix="fisheye-room-") as folder:
        still = os.path.join(folder, "still.yuv")
        make_still(mount, size, still)
        ball = max(16, size // 24) // 2 * 2
        path = size * 3 // 10
        graph = ("[0:v]loop=loop=-1:size=1:start=0,setpts=N/%d/TB[room];"
                 "color=c=white:s=%dx%d:r=%d,format=yuva420p,"
                 "geq=lum=235:cb=128:cr=128:a='if(lte(hypot(X-W/2+0.5\\,Y-H/2+0.5)\\,W/2-1)\\,255\\,0)'[ball];"
                 "[room][ball]overlay=x='%d+%d*cos(2*PI*t/%d)-%d':y='%d+%d*sin(2*PI*t/%d)-%d':shortest=1,"
                 "format=yuv420p"
                 % (rate, ball, ball, rate, width // 2, path, seconds, ball // 2, height // 2,
                    min(path, height * 4 // 10), seconds, ball // 2))
        run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height),
             "-r", str(rate), "-i", still, "-filter_complex", graph, "-frames:v", str(seconds * rate),
             "-c:v", "libx264", "-preset", "veryfast", "-g", str(rate), "-bf", "0", "-pix_fmt", "yuv420p",
             "-f", "h264", out])


def clip_name(mount, size, seconds, rate):
    """The name of a made clip in a folder of them (see the "clips" command)."""
    return "%s-%dpx-%ds-%dfps.h264" % (mount, size, seconds, rate)


def make_clips(folder, rate, clip_sets):
    """The clips of each SIZE:SECONDS:MOUNT[,MOUNT...] of `clip_sets` in `folder`."""
    wanted = []
    for clip_set in clip_sets:
        try:
            size, seconds, mounts = clip_set.split(":")
            wanted += [(mount, int(size), int(seconds)) for mount in mounts.split(",")]
        except ValueError:
            raise SystemExit("a set of clips is SIZE:SECONDS:MOUNT[,MOUNT...], not %s" % clip_set) from None
    for mount, size, _seconds in wanted:
        check(mount, size)
    os.makedirs(folder, exist_ok=True)
    for mount, size, seconds in wanted:
        out = os.path.join(folder, clip_name(mount, size, seconds, rate))
        # A clip cut short must never pass for a made one.
        make_clip(mount, size, seconds, rate, out + ".part")
        os.replace(out + ".part", out)


def main(argv):
    if len(argv) == 5 and argv[1] == "still":
        make_still(argv[2], int(argv[3]), argv[4])
    elif len(argv) == 7 and argv[1] == "clip":
        make_clip(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6])
    elif len(argv) >= 5 and argv[1] == "clips":
        make_clips(argv[2], int(argv[3]), argv[4:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
