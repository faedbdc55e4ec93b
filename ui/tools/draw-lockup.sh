#!/usr/bin/env bash
# Draws the two brand lockups (2048 x 576, transparent): the mark, two right-pointing chevrons side by side,
# followed by the product name in Space Grotesk Bold. The dark-theme variant has light-grey letters and a lighter
# orange; the light-theme variant dark slate letters and a deeper orange. The images are committed; run this
# only to redraw them (needs ImageMagick and the installed @fontsource packages).
set -euo pipefail
ui=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
font=$ui/node_modules/@fontsource/space-grotesk/files/space-grotesk-latin-700-normal.woff
out=$ui/src/assets
convert=/usr/bin/convert

draw() { # name chevron-front chevron-back letters
    "$convert" -size 2048x576 xc:none \
        -fill none -stroke "$3" -strokewidth 64 -draw "stroke-linecap round stroke-linejoin round polyline 250,150 388,288 250,426" \
        -stroke "$2" -draw "stroke-linecap round stroke-linejoin round polyline 120,150 258,288 120,426" \
        -stroke none -fill "$4" -font "$font" -pointsize 360 -gravity West -annotate +540+0 'Oxlen' \
        -define png:compression-level=9 "$out/oxlen-lockup-$1-2048.png"
}
draw dark '#f9a854' '#b67a45' '#d9dbe1'
draw light '#dd7f22' '#9a5a2a' '#2b2f3a'
