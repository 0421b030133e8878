#!/usr/bin/env bash
# Creates the Wine prefix named by WINEPREFIX once, with the settings our programs and tests rely on:
# no window-manager stall, and the dialog font mapped to a CJK font that is installed.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
[ -f "$WINEPREFIX/.zarvik-ready" ] && exit 0
mkdir -p "$WINEPREFIX"
exec 9>"$WINEPREFIX.lock"
flock 9
[ -f "$WINEPREFIX/.zarvik-ready" ] && exit 0
wine=/usr/lib/wine/wine64
"$wine" wineboot -i >/dev/null 2>&1 || true
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
for face in 宋体 SimSun; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
    /v "$face" /t REG_SZ /d 'WenQuanYi Zen Hei Sharp' /f >/dev/null 2>&1
done
# COM ports: COMn is the stable path $WINEPREFIX/ports/comN, which a test points at its pseudo-terminal
# (ln -sfn /dev/pts/K "$WINEPREFIX/ports/com3"). COM7 is mapped to a folder, so that opening it fails
# on any machine ("no such port"): Wine 8 opens a port whose path is missing, and gives an unmapped
# COM number to the machine's own /dev/ttyS devices.
mkdir -p "$WINEPREFIX/ports/not-a-port"
for n in $(seq 1 15); do
  target="$WINEPREFIX/ports/com$n"
  [ "$n" = 7 ] && target="$WINEPREFIX/ports/not-a-port"
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /t REG_SZ /d "$target" /f >/dev/null 2>&1
done
# The port mapping takes effect when the server next starts.
/usr/lib/wine/wineserver -w || true
touch "$WINEPREFIX/.zarvik-ready"
