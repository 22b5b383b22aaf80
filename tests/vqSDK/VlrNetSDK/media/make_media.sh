#!/bin/sh
# make_media.sh FOLDER: the media tests' fixture in FOLDER: live.264, four
# seconds of 640x360 H.264 at 25 frames per second with a key frame every 25
# and no B-frames, live.framemd5, the digests of its decoded pictures, and
# talk.alaw, four seconds of a 440 Hz tone as 8 kHz A-law. Each file appears
# whole or not at all.
set -eu
folder=$1
mkdir -p "$folder"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25 -t 4 -c:v libx264 -g 25 -bf 0 \
    -f h264 "$folder/live.264.part"
ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 4 -c:a pcm_alaw \
    -f alaw "$folder/talk.alaw.part"
ffmpeg -v error -y -f h264 -i "$folder/live.264.part" -f framemd5 "$folder/live.framemd5.part"
mv "$folder/live.264.part" "$folder/live.264"
mv "$folder/live.framemd5.part" "$folder/live.framemd5"
mv "$folder/talk.alaw.part" "$folder/talk.alaw"
