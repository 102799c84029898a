#!/usr/bin/env bash
# Generates the demo's short video (VP8 + Vorbis in WebM, which the stock
# GStreamer plugins play) and its cover picture, the video's own first frame.
# The results are committed next to this script; run it again only to change them.
#
#   server/resources/make-demo-video.sh [output-dir]   (default: this folder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
command -v gst-launch-1.0 >/dev/null || {
    echo "make-demo-video: gst-launch-1.0 missing (scripts/install-deps installs it)" >&2
    exit 1
}

width=320
height=180
fps=15
seconds=3
video=$out/demo-video.webm
cover=$out/demo-video-cover.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A white ball moving on the demo's green, a tick every second. The
# sample counts end both streams at exactly $seconds seconds.
gst-launch-1.0 -q -e \
    webmmux name=mux ! filesink location="$tmp/video.webm" \
    videotestsrc num-buffers=$((fps * seconds)) pattern=ball motion=wavy \
        background-color=0xff00b578 foreground-color=0xffffffff \
    ! "video/x-raw,format=I420,width=$width,height=$height,framerate=$fps/1" \
    ! vp8enc deadline=1 cpu-used=0 target-bitrate=150000 keyframe-max-dist=$fps \
    ! queue ! mux. \
    audiotestsrc num-buffers=$((seconds * 10)) samplesperbuffer=1600 wave=ticks \
        tick-interval=1000000000 volume=0.4 \
    ! "audio/x-raw,rate=16000,channels=1" ! audioconvert ! vorbisenc quality=0.1 \
    ! queue ! mux.

# The cover is the first frame as the player decodes it.
gst-launch-1.0 -q -e \
    filesrc location="$tmp/video.webm" ! matroskademux ! vp8dec ! videoconvert \
    ! pngenc snapshot=true ! filesink location="$tmp/cover.png"

mv "$tmp/video.webm" "$video"
mv "$tmp/cover.png" "$cover"
echo "make-demo-video: $(stat -c %s "$video") bytes -> $video, cover -> $cover"
