#!/usr/bin/env bash
# Checks a built package as an office would use it: lintian, apt-get install, the installed
# programs run by an ordinary user with a fresh home (offscreen Vitrel start, vitrel-db, the web
# scoring library, a parlowen-server smoke test), then apt-get remove. The development package
# beside it, when there is one, is checked too: a page host built with pkg-config. Run as root.
#
#   scripts/check-package.sh build-package/corvane_6.6_amd64.deb [PORT]
#
# Without PORT the server takes a free port the system picks, read back from what it prints.
set -euo pipefail
deb=$(realpath "$1")
port=${2:-0}
user=corvane-check
here=$(cd "$(dirname "$0")/.." && pwd)
step() { echo "---- $*"; }
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

dev=$(ls "$(dirname "$deb")"/corvane-dev_*_all.deb 2>/dev/null || true)

step "lintian"
lintian --fail-on error,warning --info "$deb" $dev

step "apt-get install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" $dev >/dev/null
home=$(mktemp -d /tmp/corvane-check-XXXXXX)
chmod 755 "$home"  # the user's home lies inside
server=
cleanup() {
  [ -z "$server" ] || kill -TERM "$server" 2>/dev/null || true
  userdel "$user" 2>/dev/null || true
  rm -rf "$home"
  apt-get remove -y -qq --purge corvane ${dev:+corvane-dev} >/dev/null
}
trap cleanup EXIT
[ -x /usr/bin/Vitrel ] && [ -x /usr/lib/corvane/ZLib.DLL ] || fail "programs not installed"
grep -qx 'Name=Corvane 面试评分' /usr/share/applications/org.corvane.Vitrel.desktop ||
  fail "no menu entry"
! systemctl is-enabled parlowen-server@root.service >/dev/null 2>&1 || fail "unit enabled"

if [ -n "$dev" ]; then
  step "a page host built against the installed library"
  cat >"$home/host.c" <<'C'
#include <parlowen.h>
#include <stdio.h>
int main(void) {
    ShowAll *page = ShowAll_Create();
    const char *error = NULL;
    int ok = page != NULL && ShowAll_OnStartPage(page, NULL) == 0 &&
             ShowAll_ErrorStr(page, &error) == 0 && error != NULL;
    ShowAll_Release(page);
    puts(ok ? "page host ok" : "page host failed");
    return ok ? 0 : 1;
}
C
  # shellcheck disable=SC2046
  cc -o "$home/host" "$home/host.c" $(pkg-config --cflags --libs parlowen)
  "$home/host"
fi

step "as an ordinary user with a fresh home"
useradd --home-dir "$home/home" --create-home --shell /bin/bash "$user"
# setpriv executes the program itself (no session process in between), so signals reach it.
as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -i HOME="$home/home" PATH=/usr/bin:/bin LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"
}
data=$home/home/.local/share/Corvane
status=0
as_user timeout 8 Vitrel >"$home/vitrel.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$home/vitrel.log"; fail "Vitrel ended with status $status"; }
[ "$(as_user vitrel-db folder)" = "$data/" ] || fail "vitrel-db names another data folder"
[ "$(stat -c '%a %U' "$data/Corvane.ini")" = "600 $user" ] || fail "Corvane.ini not private"
[ "$(stat -c '%a %U' "$data/Data.mdb")" = "600 $user" ] || fail "Data.mdb not private"
as_user vitrel-db create "$home/home/scratch.mdb"
as_user vitrel-db backup "$data/Data.mdb" "$home/home/backup.mdb"
as_user python3 "$here/tests/web/ctypes_smoke.py" /usr/lib/corvane/libparlowen.so /usr/bin/vitrel-db

step "parlowen-server"
# Started directly (not through a shell function) so that $! is the server itself.
setpriv --reuid="$user" --regid="$user" --init-groups \
  env -i HOME="$home/home" PATH=/usr/bin:/bin LANG=C.UTF-8 \
  parlowen-server --port "$port" >"$home/server.log" 2>&1 &
server=$!
# The address it serves, once it prints it; the bound is reached only by a hang.
address=
for _ in $(seq 1200); do
  address=$(grep -o -m1 'http://127\.0\.0\.1:[0-9]*' "$home/server.log" 2>/dev/null || true)
  [ -n "$address" ] && break
  kill -0 "$server" 2>/dev/null || { cat "$home/server.log"; fail "the server ended at its start"; }
  sleep 0.1
done
[ -n "$address" ] || { cat "$home/server.log"; fail "the server did not start within two minutes"; }
port=${address##*:}
echo "serving on port $port"
python3 - "$port" <<'PY'
import sys, urllib.request
with urllib.request.urlopen(f"http://127.0.0.1:{sys.argv[1]}/", timeout=120) as r:
    assert r.status == 200, r.status
    assert "评委" in r.read().decode("utf-8")
PY
kill -TERM "$server"
wait "$server" || { cat "$home/server.log"; fail "the server did not stop cleanly"; }
server=
grep -q "数据库：$data/Data.mdb" "$home/server.log" || { cat "$home/server.log"; fail "server data"; }

step "apt-get remove"
trap - EXIT
cleanup
[ ! -e /usr/bin/Vitrel ] || fail "Vitrel left after removal"
echo "package checks passed"
