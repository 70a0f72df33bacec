#!/usr/bin/env bash
# package_test.sh <build dir>
# Builds the Debian package from the build tree, checks it with lintian,
# installs it, lets a throwaway user start each program from its desktop entry
# and press its button on a private X display, finds the filled documents in
# that user's program folders, then purges the package and checks that only
# the user's files are left.
set -euo pipefail

build=$1
package=znflow
patience=40  # seconds for a start or a press

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: the package test installs into /usr and adds a user; run it as root (CI does)"
  exit 77
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits until the command succeeds, up to $patience seconds.
wait_for() {
  local deadline=$((SECONDS + patience))
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# One package test at a time on this machine, whichever build tree it comes from.
lock_folder=/run/lock
[[ -d $lock_folder ]] || lock_folder=/tmp
exec 9>"$lock_folder/znflow-package-test.lock"
flock 9

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
  fail "$package is installed on this machine already; this test installs and purges it itself (dpkg --purge $package)"
fi

top=$(mktemp -d /tmp/zn-package-XXXXXX)
chmod 0755 "$top"
user="znpkg$$"
xvfb_pid=""
installed=""
cleanup() {
  set +e
  if id "$user" >/dev/null 2>&1; then
    pkill -KILL -u "$user"
    wait_for bash -c "! pgrep -u $user >/dev/null"
    userdel "$user"
  fi
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null
  [[ -n "$installed" ]] && dpkg --purge "$package" >/dev/null
  rm -rf "$top"
}
trap cleanup EXIT

echo "== build the package"
(cd "$top" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$top/deb" >"$top/cpack.log" 2>&1) ||
  { cat "$top/cpack.log"; fail "cpack failed"; }
deb=$(ls "$top"/deb/${package}_*_"$(dpkg --print-architecture)".deb)
[[ -f "$deb" ]] || fail "no ${package}_<version>_<arch>.deb made"
echo "made $(basename "$deb")"
dpkg-deb -f "$deb" Depends | grep -qw fonts-liberation || fail "the package does not depend on fonts-liberation"
dpkg-deb -f "$deb" Depends | grep -qw fonts-opensymbol || fail "the package does not depend on fonts-opensymbol"
dpkg-deb -f "$deb" Recommends | grep -qw fonts-crosextra-carlito || fail "the package does not recommend the Calibri-compatible face"
dpkg-deb -f "$deb" Depends | grep -qw libgtk-3-0 || fail "the shared libraries' packages are not among the dependencies"

echo "== lintian"
lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

echo "== install"
dpkg -i "$deb" >"$top/dpkg.log" 2>&1 || { cat "$top/dpkg.log"; fail "dpkg -i failed"; }
installed=yes
dpkg -L "$package" >"$top/files"
for program in invoice_filler payment_order_filler; do
  [[ -x /usr/bin/$program && "$(readlink -f /usr/bin/$program)" == /usr/lib/znflow/$program ]] ||
    fail "/usr/bin/$program does not lead to /usr/lib/znflow/$program"
  [[ -f /usr/share/applications/znflow-$program.desktop ]] || fail "no desktop entry for $program"
  [[ -f /usr/share/man/man1/$program.1.gz ]] || fail "no manual page for $program"
done
for size in 16 32; do
  [[ -f /usr/share/icons/hicolor/${size}x$size/apps/znflow.png ]] || fail "no ${size}x$size icon"
done

echo "== a throwaway user"
home="$top/home"
useradd --create-home --home-dir "$home" --shell /bin/sh --user-group "$user"
uid=$(id -u "$user")
gid=$(id -g "$user")

for n in $(seq 200 299); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$top/xvfb.log" 2>&1 &
    xvfb_pid=$!
    display=":$n"
    break
  fi
done
[[ -n "$xvfb_pid" ]] || fail "no free X display"
wait_for test -e "/tmp/.X11-unix/X${display#:}" || fail "Xvfb did not start"

# The user, in a login-like environment without any XDG_* variable.
as_the_user=(setpriv --reuid="$uid" --regid="$gid" --init-groups
  env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/local/bin:/usr/bin:/bin
  DISPLAY="$display" LANG=C.UTF-8 NO_AT_BRIDGE=1)
as_user() { "${as_the_user[@]}" "$@"; }

# The desktop entry's command line, without field codes, started as a menu does:
# from the user's home. Sets $program_pid.
start_from_menu() {
  local entry=/usr/share/applications/znflow-$1.desktop exec_line
  exec_line=$(sed -n 's/^Exec=//p' "$entry" | sed 's/ *%[fFuUick]//g')
  [[ -n "$exec_line" ]] || fail "$entry has no Exec line"
  echo "start: $exec_line"
  # shellcheck disable=SC2086  # the Exec line's words, split as a launcher splits them
  (cd "$home" && exec "${as_the_user[@]}" $exec_line) >"$top/$1.log" 2>&1 &
  program_pid=$!
}

# The program's shown form window. Sets $window.
find_form() {
  window=""
  wait_for bash -c "DISPLAY=$display xdotool search --onlyvisible --pid $program_pid --name '^Form\$' >/dev/null 2>&1" ||
    { cat "$top/$1.log"; fail "$1 shows no form"; }
  window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$program_pid" --name '^Form$' | head -n 1)
}

# Clicks a point of the form's client area (the X window is the client area).
click() {
  DISPLAY=$display xdotool mousemove --window "$window" "$1" "$2" click 1
}

stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  local server
  for server in $(pgrep -u "$user" -x zn_docserver || true); do kill "$server" 2>/dev/null || true; done
}

check_filled() {  # <document> <text that must be in it>
  wait_for test -s "$1" || fail "no filled document $1"
  wait_for bash -c "head -c 5 '$1' | grep -q '{.rtf'" || fail "$1 is not an RTF document"
  ! grep -q '###' "$1" || fail "$1 still has markers: $(grep -o '###[^&]*&' "$1" | head -n 3 | tr '\n' ' ')"
  grep -q -- "$2" "$1" || fail "$1 lacks $2"
}

data="$home/.local/share/znflow"

echo "== payment_order_filler from the menu"
start_from_menu payment_order_filler
find_form payment_order_filler
folder="$data/payment_order_filler"
[[ "$(stat -c %a "$folder")" == 700 && "$(stat -c %U "$folder")" == "$user" ]] ||
  fail "$folder is not the user's own folder with mode 0700"
cmp -s "$folder/pp.rtf" /usr/lib/znflow/pp.rtf || fail "the user's pp.rtf is not a copy of the shipped one"
[[ "$(readlink "/proc/$program_pid/cwd")" == "$folder" ]] ||
  fail "started from the menu, the program runs in $(readlink "/proc/$program_pid/cwd"), not in $folder"
click $((110 + 55 / 2)) $((115 + 20 / 2))
check_filled "$folder/Платёжное поручение" '545'
stop_program

echo "== invoice_filler from the menu, with a goods table of the user's"
folder="$data/invoice_filler"
as_user mkdir -p "$folder"
printf 'Наименование товара ;Ед. изм;Кол-во;Цена;Стоимость\r\nDesk-4711;pc;2;1500;3000\r\n' |
  iconv -f UTF-8 -t CP1251 | as_user tee "$folder/Table.txt" >/dev/null
start_from_menu invoice_filler
find_form invoice_filler
cmp -s "$folder/sf.rtf" /usr/lib/znflow/sf.rtf || fail "the user's sf.rtf is not a copy of the shipped one"
[[ "$(readlink "/proc/$program_pid/cwd")" == "$folder" ]] || fail "invoice_filler does not run in $folder"
click $((240 + 170 / 2)) $((175 + 20 / 2))
check_filled "$folder/Счёт-фактура.rtf" 'Desk-4711'
stop_program
for path in /usr/lib/znflow/* /usr/lib/znflow/.[!.]*; do
  [[ -e "$path" ]] || continue
  grep -qxF "$path" "$top/files" || fail "$path was written into the installed program folder"
done

echo "== the user's edited template survives a reinstall and the next start"
edited="$data/payment_order_filler/pp.rtf"
printf '\n' | as_user tee -a "$edited" >/dev/null
before=$(sha256sum <"$edited")
dpkg -i "$deb" >"$top/dpkg.log" 2>&1 || { cat "$top/dpkg.log"; fail "installing again failed"; }
start_from_menu payment_order_filler
find_form payment_order_filler
stop_program
[[ "$(sha256sum <"$edited")" == "$before" ]] || fail "the user's edited pp.rtf was replaced"

echo "== purge"
dpkg --purge "$package" >"$top/purge.log" 2>&1 || { cat "$top/purge.log"; fail "dpkg --purge failed"; }
installed=""
while IFS= read -r path; do
  [[ -d "$path" && ! -L "$path" ]] && continue  # folders other packages share
  [[ -e "$path" || -L "$path" ]] && fail "$path is left after the purge"
done <"$top/files"
[[ ! -e /usr/lib/znflow ]] || fail "/usr/lib/znflow is left after the purge"
for kept in "$data/payment_order_filler/pp.rtf" "$data/payment_order_filler/Платёжное поручение" \
  "$data/invoice_filler/sf.rtf" "$data/invoice_filler/Счёт-фактура.rtf" "$data/invoice_filler/Table.txt"; do
  [[ -f "$kept" ]] || fail "the user's $kept went with the package"
done
echo "PASS"
