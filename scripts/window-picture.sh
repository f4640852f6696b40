# Pictures of a program's window under an X server, taken as a person would see it: only once
# the window has painted at its final size. Sourced; needs xdotool and ImageMagick.
#
#   grab_window WINDOW FILE   -> 0 with FILE holding the window alone, 1 when it stayed blank

# X, Y, WIDTH and HEIGHT of the window, as "X Y WIDTH HEIGHT".
window_box() {
  xdotool getwindowgeometry --shell "$1" 2>/dev/null |
    awk -F= '$1 == "X" { x = $2 } $1 == "Y" { y = $2 } $1 == "WIDTH" { w = $2 } $1 == "HEIGHT" { h = $2 }
             END { if (w != "") print x, y, w, h }'
}

# A picture of one colour (all black, or only the background) has fewer than a handful.
picture_is_blank() {
  local colours
  colours=$(/usr/bin/convert "$1" -format '%k' info: 2>/dev/null || echo 0)
  [ "${colours:-0}" -lt 8 ]
}

grab_window() {
  local w=$1 file=$2 box= last= stable=0
  # The size settles first: a window may show at its creation size before its first frames
  # set the real one, late when the machine is busy. Five equal readings 0.3 s apart count as
  # settled.
  for _ in $(seq 60); do
    box=$(window_box "$w")
    if [ -n "$box" ] && [ "$box" = "$last" ]; then
      stable=$((stable + 1))
      [ "$stable" -ge 5 ] && break
    else
      stable=0
    fi
    last=$box
    sleep 0.3
  done
  [ -n "$box" ] || return 1
  # Then the paint: a window that has just taken its size may not have drawn into it yet.
  local x y width height
  for _ in $(seq 20); do
    read -r x y width height <<<"$(window_box "$w")"
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$file" 2>/dev/null
    picture_is_blank "$file" || return 0
    sleep 0.5
  done
  return 1
}
