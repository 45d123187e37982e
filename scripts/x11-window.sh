# Sourced by the scripts that drive the real window under X: find it, read its geometry
# and frame, and work out where its controls sit from the window's layout.

wait_window() {  # title regex, seconds; prints the window id
    local end=$((SECONDS + $2)) w
    while [ $SECONDS -lt $end ]; do
        w=$(xdotool search --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.2
    done
    return 1
}

# Client geometry and frame of a window: sets cx cy cw ch and the outer size ow oh.
geometry() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    cx=$X cy=$Y cw=$WIDTH ch=$HEIGHT
    read -r fl fr ft fb < <(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    ow=$((cw + ${fl:-0} + ${fr:-0})) oh=$((ch + ${ft:-0} + ${fb:-0}))
}

# Where a control sits, from the window's layout: the main grid 3 units in, the status bar
# 22 units at the bottom, the left column 19.29 % wide.
layout() {
    gw=$((cw - 6)) gh=$((ch - 22 - 6))
    col0=$(echo "$gw * 0.1929" | bc -l)
    row2top=$(echo "$gh * (0.2150 + 0.1634)" | bc -l)
    row2h=$(echo "$gh * 0.2934" | bc -l)
    row4top=$(echo "$gh * (0.2150 + 0.1634 + 0.2934 + 0.1482)" | bc -l)
    row4h=$(echo "$gh * 0.18" | bc -l)
    # Start: column 0 of the start grid, its lower row (25 % / 75 %), 5 units below the line.
    startx=$(printf '%.0f' "$(echo "3 + $col0 * 0.25" | bc -l)")
    starty=$(printf '%.0f' "$(echo "3 + $row2top + 5 + ($row2h - 5) * 0.625" | bc -l)")
    # fmin: column 1 of the start grid, the upper half of its lower row.
    fminx=$(printf '%.0f' "$(echo "3 + $col0 * 0.75" | bc -l)")
    fminy=$(printf '%.0f' "$(echo "3 + $row2top + 5 + ($row2h - 5) * (0.25 + 0.75 * 0.25)" | bc -l)")
    # Set IP / Connect: the lowest row (35.45 %) of the network grid, both columns.
    setipx=$(printf '%.0f' "$(echo "3 + $col0 * 0.5" | bc -l)")
    setipy=$(printf '%.0f' "$(echo "3 + $row4top + $row4h * (0.35 + 0.2955 + 0.3545 / 2)" | bc -l)")
    # XY (read all): column 0 of the read grid, both of its rows, 5 units below the line.
    row1top=$(echo "$gh * 0.2150" | bc -l)
    row1h=$(echo "$gh * 0.1634" | bc -l)
    xyx=$(printf '%.0f' "$(echo "3 + $col0 * 0.25" | bc -l)")
    xyy=$(printf '%.0f' "$(echo "3 + $row1top + 5 + ($row1h - 5) * 0.5" | bc -l)")
    chartw=$(printf '%.0f' "$(echo "$gw * (0.6171 + 0.10)" | bc -l)")
    charth=$(printf '%.0f' "$(echo "$gh * (0.2150 + 0.1634 + 0.2934 + 0.1482)" | bc -l)")
}

click_at() {  # window x y [button]
    xdotool mousemove --window "$1" "$2" "$3" click "${4:-1}"
}

