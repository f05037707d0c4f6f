#!/usr/bin/env bash
# The contrast of a text against its background in a screenshot, as the Web
# Content Accessibility Guidelines compute it from relative luminance.
# usage: text_contrast.sh IMAGE GEOMETRY   (GEOMETRY: WxH+X+Y, the text's box)
# Prints "RATIO TEXT BACKGROUND", the ratio with two decimals and the colours
# as #rrggbb. The background is the box's most frequent colour; the text is
# the colour in the box farthest from it in luminance, which the full-ink
# middle of a stroke reaches whatever the anti-aliasing at its edges.
set -euo pipefail
convert "$1" -crop "$2" +repage -depth 8 -format %c histogram:info:- |
  sed -n 's/^ *\([0-9]*\): (\([^)]*\)).*/\1 \2/p' | tr ',' ' ' |
  awk 'function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
       function ratio(a, b) { return a > b ? (a + 0.05) / (b + 0.05) : (b + 0.05) / (a + 0.05) }
       { n++; count[n] = $1; lum[n] = 0.2126 * lin($2) + 0.7152 * lin($3) + 0.0722 * lin($4)
         hex[n] = sprintf("#%02x%02x%02x", $2, $3, $4); if (count[n] > count[bg]) bg = n }
       END { if (n == 0) exit 1
             text = bg; for (i = 1; i <= n; i++) if (ratio(lum[i], lum[bg]) > ratio(lum[text], lum[bg])) text = i
             printf "%.2f %s %s\n", ratio(lum[text], lum[bg]), hex[text], hex[bg] }'
