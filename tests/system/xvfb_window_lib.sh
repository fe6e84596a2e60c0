# Helpers of the scripts that drive the real program in a virtual X server. Source it;
# the caller defines fail() (message, exit non-zero).

# Waits up to 10 s for the visible window titled "  Veskor" of the program with process
# id $1 and sets `win` to it; fails when the program ends first or no window appears.
find_veskor_window() {
  local pid=$1
  win=""
  for _ in $(seq 1 100); do
    win=$(xdotool search --onlyvisible --name '^  Veskor$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
  done
  return 1
}

# The colour most of the window icon's strongly coloured pixels have (the icon as the
# window system holds it: width, height, then ARGB words).
icon_hue() {
  xprop -id "$win" -f _NET_WM_ICON 32c _NET_WM_ICON | sed 's/^[^=]*= //; s/,/ /g' | awk '{
    w = $1; h = $2; n = w * h; split("", c)
    for (i = 3; i < 3 + n && i <= NF; i++) {
      v = $i; a = int(v / 16777216) % 256; r = int(v / 65536) % 256; g = int(v / 256) % 256; b = v % 256
      if (a < 200) continue
      if (r > 150 && g > 150 && b < 100) c["yellow"]++
      else if (r > 150 && g < 100 && b < 100) c["red"]++
      else if (g > 120 && r < 100 && b < 120) c["green"]++
      else if (b > 150 && r < 100) c["blue"]++
    }
    best = "none"; m = 0
    for (k in c) if (c[k] > m) { m = c[k]; best = k }
    print best }'
}
hue_is() { [ "$(icon_hue)" = "$1" ]; }

# wait_for SECONDS COMMAND...: true as soon as the command is, false after the time.
wait_for() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
