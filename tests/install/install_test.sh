#!/usr/bin/env bash
# Checks of the program directory and of the installed layout.
#
#   install_test.sh portable BUILD_DIR SOURCE_DIR   a copied program directory runs on its own
#   install_test.sh prefix   BUILD_DIR SOURCE_DIR   cmake --install: layout and the data folder
#   install_test.sh help     BUILD_DIR SOURCE_DIR   each program's --help matches its manual page
#   install_test.sh metadata BUILD_DIR SOURCE_DIR   menu entry and AppStream metadata are valid
set -euo pipefail
mode=$1
build=$(realpath "$2")
source=$(realpath "$3")
bin=$build/bin
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install-XXXXXX")
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
unset CORVANE_DATA_DIR XDG_DATA_HOME
export QT_QPA_PLATFORM=offscreen

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Every RUNPATH/RPATH entry of every ELF file names a folder relative to the file itself.
check_runpaths() {
  local f entry
  for f in "$@"; do
    [[ $(file -b "$f") == ELF* ]] || continue
    while read -r entry; do
      [ -z "$entry" ] && continue
      IFS=: read -ra parts <<<"$entry"
      for p in "${parts[@]}"; do
        case "$p" in
          '$ORIGIN' | '$ORIGIN/'*) ;;
          *) fail "$f has the search path $p" ;;
        esac
      done
    done < <(readelf -d "$f" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  done
}

# Vitrel starts on the offscreen platform and is still running after a few seconds.
start_vitrel() {
  local status=0
  timeout 6 "$@" >"$tmp/vitrel.log" 2>&1 || status=$?
  [ "$status" -eq 124 ] || { cat "$tmp/vitrel.log" >&2; fail "Vitrel ended with status $status"; }
}

# Waits until the server started in the background ($1, writing to $2) prints the address it
# serves, or has ended; the bound is reached only by a hang.
wait_for_server() {
  local pid=$1 log=$2 i
  for ((i = 0; i < 1200; i++)); do
    grep -q 'http://127\.0\.0\.1:[0-9]' "$log" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; fail "the server ended at its start"; }
    sleep 0.1
  done
  kill -KILL "$pid"
  cat "$log" >&2
  fail "the server did not start within two minutes"
}

portable() {
  check_runpaths "$bin"/*
  local products=(Vitrel vitrel-db parlowen-server libparlowen.so ZLib.DLL Corvane.ini)
  mkdir "$tmp/copy"
  for f in "${products[@]}"; do cp -a "$bin/$f" "$tmp/copy/"; done
  # The first copy goes away: what runs next knows only the second.
  cp -a "$tmp/copy" "$tmp/moved" && rm -rf "$tmp/copy"
  local dir=$tmp/moved
  # Whole outputs first: grep -q would end a pipe early, which pipefail reports as a failure.
  local loaded
  loaded=$(ldd "$dir/parlowen-server")
  grep -q "libparlowen.so => $dir/libparlowen.so" <<<"$loaded" ||
    fail "the copied server loads $(grep libparlowen <<<"$loaded")"
  [ "$("$dir/vitrel-db" folder)" = "$dir/" ] || fail "the copy's data folder is not its own"
  HOME=$tmp/home start_vitrel "$dir/Vitrel"
  [ -f "$dir/Data.mdb" ] || fail "Vitrel made no Data.mdb beside itself"
  [ ! -e "$tmp/home" ] || fail "Vitrel of a program directory wrote into the home folder"
  "$dir/vitrel-db" backup "$dir/Data.mdb" "$tmp/backup.mdb" >/dev/null
  python3 "$source/tests/web/ctypes_smoke.py" "$dir/libparlowen.so" "$dir/vitrel-db"
}

prefix() {
  local root=$tmp/usr home=$tmp/home
  cmake --install "$build" --prefix "$root" >/dev/null
  for f in bin/Vitrel bin/vitrel-db bin/parlowen-server lib/corvane/libparlowen.so \
    lib/corvane/ZLib.DLL include/corvane/parlowen.h share/corvane/Corvane.ini \
    share/applications/org.corvane.Vitrel.desktop share/metainfo/org.corvane.Vitrel.metainfo.xml \
    share/icons/hicolor/scalable/apps/org.corvane.Vitrel.svg \
    share/icons/hicolor/48x48/apps/org.corvane.Vitrel.png share/man/man1/vitrel-db.1.gz \
    share/man/zh_CN/man1/Vitrel.1.gz share/doc/corvane/manual.html share/pkgconfig/parlowen.pc \
    lib/systemd/system/parlowen-server@.service; do
    [ -e "$root/$f" ] || fail "cmake --install put no $f"
  done
  check_runpaths "$root"/bin/* "$root"/lib/corvane/*
  [ "$(PKG_CONFIG_PATH=$root/share/pkgconfig pkg-config --libs parlowen | sed "s/ *$//")" = \
    "-L$root/lib/corvane -Wl,-rpath,$root/lib/corvane -lparlowen" ] || fail "parlowen.pc"
  grep -q "ExecStart=$root/bin/parlowen-server" "$root/lib/systemd/system/parlowen-server@.service" ||
    fail "the unit does not start the installed server"
  local loaded
  loaded=$(ldd "$root/bin/parlowen-server")
  grep -q "$root/bin/../lib/corvane/libparlowen.so" <<<"$loaded" ||
    fail "the installed server loads $(grep libparlowen <<<"$loaded")"

  # Installed programs keep no data beside themselves: the user's data folder, made on first use
  # with settings of its own.
  local data=$home/.local/share/Corvane
  [ "$(HOME=$home "$root/bin/vitrel-db" folder)" = "$data/" ] || fail "vitrel-db folder"
  HOME=$home start_vitrel "$root/bin/Vitrel"
  [ -f "$data/Data.mdb" ] && [ -f "$data/Corvane.ini" ] || fail "no data in $data"
  [ "$(stat -c %a "$data/Corvane.ini")" = 600 ] || fail "Corvane.ini is not private"
  [ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is not private"
  ! grep -q "$(sed -n 's/^database_password=//p' "$source/config/Corvane.ini")" "$data/Corvane.ini" ||
    fail "the new data folder kept the template's database password"
  [ -z "$(ls "$root/bin" | grep -v -e '^Vitrel$' -e '^vitrel-db$' -e '^parlowen-server$')" ] ||
    fail "files were written beside the installed programs: $(ls "$root/bin")"
  # The same Data.mdb for the other programs: the backup opens it with the folder's password,
  # the library reads the same settings.
  HOME=$home "$root/bin/vitrel-db" backup "$data/Data.mdb" "$tmp/copy.mdb" >/dev/null
  HOME=$home python3 "$source/tests/web/ctypes_smoke.py" "$root/lib/corvane/libparlowen.so" \
    "$root/bin/vitrel-db"
  # --dir and CORVANE_DATA_DIR name other folders; a second start keeps the settings.
  local before
  before=$(cat "$data/Corvane.ini")
  HOME=$home start_vitrel "$root/bin/Vitrel"
  [ "$(cat "$data/Corvane.ini")" = "$before" ] || fail "a second start changed Corvane.ini"
  HOME=$home "$root/bin/vitrel-db" --dir "$tmp/room" create "$tmp/room/Data.mdb" >/dev/null
  [ -f "$tmp/room/Corvane.ini" ] || fail "--dir folder got no settings"
  [ "$(HOME=$home CORVANE_DATA_DIR=$tmp/room "$root/bin/vitrel-db" folder)" = "$tmp/room/" ] ||
    fail "CORVANE_DATA_DIR"
  # The server serves that folder (on a port the system picks, so nothing else can hold it).
  HOME=$home "$root/bin/parlowen-server" --port 0 --dir "$tmp/room" >"$tmp/server.log" 2>&1 &
  local server=$!
  wait_for_server "$server" "$tmp/server.log"
  kill -TERM "$server"
  wait "$server" || { cat "$tmp/server.log" >&2; fail "the server did not stop cleanly"; }
  grep -q "数据库：$tmp/room/Data.mdb" "$tmp/server.log" || { cat "$tmp/server.log" >&2; fail "server"; }
}

# The options of a text: every --word in it.
options() {
  grep -o -- '--[a-z][a-z-]*' | sort -u
}

help() {
  local prog page want
  for prog in Vitrel vitrel-db parlowen-server; do
    want=$("$bin/$prog" --help | options)
    [ -n "$want" ] || fail "$prog --help shows no options"
    for page in "$source/packaging/man/$prog.1" "$source/packaging/man/zh_CN/$prog.1"; do
      # The page up to the end of its options section.
      [ "$(awk '/^\.SH/ && seen { exit } /^\.SH (OPTIONS|选项)/ { seen = 1 } { print }' "$page" |
        sed 's/\\-/-/g' | options)" = "$want" ] ||
        fail "$page and $prog --help name different options"
    done
  done
}

metadata() {
  desktop-file-validate "$source/packaging/org.corvane.Vitrel.desktop"
  appstreamcli validate --no-net --pedantic "$build/packaging/org.corvane.Vitrel.metainfo.xml"
  grep -q '^Name=Corvane 面试评分$' "$source/packaging/org.corvane.Vitrel.desktop" || fail "menu name"
}

"$mode"
echo "install $mode: passed"
