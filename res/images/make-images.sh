#!/usr/bin/env bash
# Draws the recorder's pictures with ImageMagick: the window icon (a microphone) at 16,
# 32 and 48 pixels, and the About box picture. The PNGs are committed; run this again
# only to change them.
set -euo pipefail
cd "$(dirname "$0")"

# The microphone on a 48-unit grid, scaled to each icon size.
microphone() {
    local size=$1
    local s
    s=$(echo "scale=4; $size / 48" | bc)
    convert -size "${size}x${size}" xc:none -antialias \
        -draw "scale $s,$s
               fill '#2f6fb0' stroke '#173d66' stroke-width 2
               roundrectangle 16,3 32,29 8,8
               stroke '#cfe3f7' stroke-width 1.5
               line 19,11 29,11  line 19,16 29,16  line 19,21 29,21
               fill none stroke '#3a3a3a' stroke-width 3
               path 'M 11,20 C 11,41 37,41 37,20'
               line 24,35 24,42
               stroke-linecap round line 15,44 33,44" \
        -depth 8 -strip "PNG32:mainframe${size}.png"
}

microphone 16
microphone 32
microphone 48

# The About picture: 2 pixels per unit of a 66x98 grid (44x60 dialog units at the usual
# base units), a microphone over a recorded wave.
convert -size 132x196 gradient:'#e8f1fb'-'#9cc0e6' -antialias \
    -draw "fill '#2f6fb0' stroke '#173d66' stroke-width 4
           roundrectangle 42,14 90,86 24,24
           stroke '#cfe3f7' stroke-width 3
           line 50,36 82,36  line 50,50 82,50  line 50,64 82,64
           fill none stroke '#3a3a3a' stroke-width 6
           path 'M 30,56 C 30,118 102,118 102,56'
           line 66,104 66,122
           stroke-linecap round line 40,126 92,126
           stroke '#b03a2f' stroke-width 3
           path 'M 6,162 L 18,162 L 24,144 L 32,180 L 40,150 L 48,172 L 56,140 L 64,184 L 72,152 L 80,170 L 88,146 L 96,178 L 104,156 L 110,162 L 126,162'" \
    -depth 8 -strip PNG24:about.png
