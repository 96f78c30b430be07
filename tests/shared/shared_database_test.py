#!/usr/bin/env python3
"""Several programs on one Data.mdb: no program loses another program's confirmed writes.

Usage: shared_database_test.py day|replaced|port LIBPARLOWEN VITREL_DB PARLOWEN_SERVER SETTINGS

day:      a long-lived process holding a web scoring object, short-lived processes that submit
          once and exit, an unrelated SQLite reader opening and closing the file between them,
          live backups, and the judges' server receiving HTTP submissions. Every submission that
          reported success must be in the file at the end, and after every step each long-lived
          process must still hold its locks on Data.mdb and Data.mdb-shm (/proc/locks).
replaced: Data.mdb moved away and a file of the same layout copied in while a process holds an
          object: the holder's next call is refused with "链接错误：", the one after lands in
          the new file, and each file keeps exactly its own rows.

port:     a second parlowen-server on a port that is taken refuses, naming the port; the first
          records the port it serves in the data folder while it runs.

The script runs itself as the library-using processes ("holder" and "once" modes).
"""
import ctypes
import http.cookiejar
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from pathlib import Path

CODE = "20240619090000"
SUBJECT = "综合管理"
JUDGES = 3
CANDIDATES = 12


# ---- the library, as a page host loads it ----

def load(path):
    lib = ctypes.CDLL(path)
    obj = ctypes.c_void_p
    lib.ShowAll_Create.restype = obj
    lib.ShowAll_Create.argtypes = []
    lib.ShowAll_Release.restype = None
    lib.ShowAll_Release.argtypes = [obj]
    lib.ShowAll_ErrorStr.argtypes = [obj, ctypes.POINTER(ctypes.c_char_p)]
    lib.ShowAll_ErrorStr.restype = ctypes.c_int
    lib.ShowAll_CountPf.argtypes = [obj] + [ctypes.c_char_p] * 7
    lib.ShowAll_CountPf.restype = ctypes.c_int
    return lib


def count_pf(lib, obj, db, password, key, judge, score):
    args = [db, password, CODE, key, str(judge), score, "10.0.0.9"]
    if lib.ShowAll_CountPf(obj, *(a.encode("utf-8") for a in args)) != 0:
        return "CountPf failed"
    value = ctypes.c_char_p()
    lib.ShowAll_ErrorStr(obj, ctypes.byref(value))
    return value.value.decode("utf-8")


def holder(lib_path, db, password):
    """Keeps one object (and its connection) for its whole life; one command a line."""
    lib = load(lib_path)
    obj = lib.ShowAll_Create()
    for line in sys.stdin:
        parts = line.split()
        if not parts or parts[0] == "quit":
            break
        error = count_pf(lib, obj, db, password, parts[1], parts[2], parts[3])
        print("OK" if error == "" else "ERR " + error, flush=True)
    lib.ShowAll_Release(obj)


def once(lib_path, db, password, key, judge, score):
    lib = load(lib_path)
    obj = lib.ShowAll_Create()
    error = count_pf(lib, obj, db, password, key, judge, score)
    lib.ShowAll_Release(obj)
    print("OK" if error == "" else "ERR " + error, flush=True)


# ---- checks ----

def fail(message):
    print("FAILED:", message, file=sys.stderr, flush=True)
    sys.exit(1)


def locks_held(pid, path):
    try:
        inode = os.stat(path).st_ino
    except FileNotFoundError:
        return 0
    held = 0
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if len(fields) < 6 or fields[1] == "->" or fields[1] != "POSIX":
                continue
            if int(fields[4]) == pid and int(fields[5].rsplit(":", 1)[1]) == inode:
                held += 1
    return held


def check_locks(procs, db, after):
    for name, proc in procs.items():
        if proc is None:
            continue
        if locks_held(proc.pid, db) == 0 or locks_held(proc.pid, db + "-shm") == 0:
            fail(f"after {after}: {name} (pid {proc.pid}) no longer holds its locks on "
                 f"Data.mdb and Data.mdb-shm")


def make_database(vitrel_db, path, label):
    subprocess.run([vitrel_db, "create", path], check=True, capture_output=True)
    db = sqlite3.connect(path)
    with db:
        # Scores are recorded by triggers that only the system's programs can run: a plain sqlite3
        # writer cannot add a written score. These rows are written as an earlier version's file holds them.
        db.execute("DROP TRIGGER corvane_audit_written_insert")
        db.execute("DROP TRIGGER corvane_audit_ours_written_insert")
        db.execute("INSERT INTO 面试名称 VALUES (?, ?, 60, 40, '是', '平均分')", (CODE, label))
        for j in range(1, JUDGES + 1):
            db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, 面试得分) "
                       "VALUES (?, ?, '评委', '', ?, ?, ?)",
                       (f"J{label}{j}", CODE, j, f"评委{j}", 12345670 + j))
        for c in range(1, CANDIDATES + 1):
            key = f"2024061900{c:02d}"
            db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                       "VALUES (?, ?, '考生', ?, ?, ?)", (key, CODE, SUBJECT, c, f"考生{c}"))
            db.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 70)",
                       (CODE, key))
    db.close()  # the last closer copies its -wal into the file


def logged(path):
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    rows = sorted(db.execute("SELECT 考生序号, 评委序号, 提交分数 FROM 提交记录").fetchall())
    ok = db.execute("PRAGMA integrity_check").fetchone()[0]
    db.close()
    if ok != "ok":
        fail(f"integrity_check of {path}: {ok}")
    return rows


def unrelated_reader(path):
    db = sqlite3.connect(path, timeout=10)
    db.execute("SELECT count(*) FROM 提交记录").fetchone()
    db.close()


class Judge:
    """One judge's browser: sign-in and submissions over HTTP."""

    def __init__(self, base, number):
        self.base = base
        self.number = number
        jar = http.cookiejar.CookieJar()
        self.http = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar))

    def get(self, path):
        with self.http.open(self.base + path, timeout=30) as r:
            return r.read().decode("utf-8")

    def post(self, path, fields):
        data = urllib.parse.urlencode(fields).encode()
        with self.http.open(self.base + path, data=data, timeout=30) as r:
            return r.read().decode("utf-8")

    def sign_in(self):
        page = self.get("/login")
        token = re.search(r'name="token" value="([^"]+)"', page).group(1)
        page = self.post("/login", {"interview": CODE, "judge": str(self.number),
                                    "password": str(12345670 + self.number), "token": token})
        if 'name="csrf"' not in page:
            fail(f"judge {self.number} could not sign in")

    def submit(self, key, total):
        page = self.get("/score?" + urllib.parse.urlencode({"subject": SUBJECT, "candidate": key}))
        csrf = re.search(r'name="csrf" value="([^"]+)"', page).group(1)
        page = self.post("/submit", {"csrf": csrf, "candidate": key, "confirm": "1",
                                     "total": total})
        return 'id="receipt-ok"' in page


def start_server(server, site):
    proc = subprocess.Popen([server, "--dir", site, "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    for _ in range(20):
        line = proc.stdout.readline()
        if not line:
            break
        m = re.search(r"http://127\.0\.0\.1:\d+", line)
        if m:
            return proc, m.group(0)
    proc.kill()
    fail("parlowen-server did not start")


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("parlowen-server did not stop")


class Holder:
    def __init__(self, me, lib, db, password):
        self.proc = subprocess.Popen([sys.executable, me, "holder", lib, db, password],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.pid = self.proc.pid

    def submit(self, key, judge, score):
        self.proc.stdin.write(f"submit {key} {judge} {score}\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def submit_once(me, lib, db, password, key, judge, score):
    out = subprocess.run([sys.executable, me, "once", lib, db, password, key, str(judge), score],
                         capture_output=True, text=True, timeout=60)
    return out.stdout.strip()


def day(me, lib, vitrel_db, server, settings):
    password = settings_password(settings)
    with tempfile.TemporaryDirectory(prefix="corvane-shared-") as site:
        shutil.copy(settings, Path(site) / "Corvane.ini")
        db = str(Path(site) / "Data.mdb")
        make_database(vitrel_db, db, "day")
        confirmed = []

        holder_proc = Holder(me, lib, db, password)
        first = holder_proc.submit("202406190001", 1, "81")
        if first != "OK":
            fail(f"holder's first submission: {first}")
        confirmed.append(("202406190001", 1, "81"))
        srv, base = start_server(server, site)
        procs = {"holder": holder_proc.proc, "parlowen-server": None}
        check_locks(procs, db, "the holder's first submission")

        judges = [Judge(base, j) for j in range(1, JUDGES + 1)]
        for judge in judges:
            judge.sign_in()
        procs["parlowen-server"] = srv
        check_locks(procs, db, "the judges signed in")

        backups = 0
        for step in range(24):
            c = step % CANDIDATES + 1
            key = f"2024061900{c:02d}"
            j = step % JUDGES + 1
            score = f"{60 + step}"
            kind = step % 4
            if kind == 0:
                ok = judges[j - 1].submit(key, score)
                what = "an HTTP submission"
            elif kind == 1:
                ok = submit_once(me, lib, db, password, key, j, score) == "OK"
                what = "a short-lived submitter"
            elif kind == 2:
                ok = holder_proc.submit(key, j, score) == "OK"
                what = "the holder's submission"
            else:
                unrelated_reader(db)
                backups += 1
                out = subprocess.run([vitrel_db, "backup", db, str(Path(site) / f"b{backups}.mdb")],
                                     capture_output=True, text=True)
                if out.returncode != 0:
                    fail("live backup: " + out.stderr)
                ok = judges[j - 1].submit(key, score)
                what = "a reader, a backup and an HTTP submission"
            if ok:
                confirmed.append((key, j, score))
            else:
                fail(f"step {step}: {what} was refused")
            unrelated_reader(db)
            check_locks(procs, db, f"step {step} ({what})")

        holder_proc.quit()
        stop(srv)
        rows = logged(db)
        missing = [row for row in confirmed if row not in rows]
        if missing or len(rows) != len(confirmed):
            fail(f"{len(confirmed)} confirmed, {len(rows)} in the file; missing {missing}")
        print(f"day: {len(confirmed)} confirmed submissions, all in Data.mdb; "
              f"{backups} live backups")


def replaced(me, lib, vitrel_db, settings):
    password = settings_password(settings)
    with tempfile.TemporaryDirectory(prefix="corvane-replaced-") as site:
        db = str(Path(site) / "Data.mdb")
        other = str(Path(site) / "other.mdb")
        make_database(vitrel_db, db, "old")
        make_database(vitrel_db, other, "new")
        o = sqlite3.connect(other)
        with o:
            o.execute("INSERT INTO 提交记录 (面试代号, 考生序号, 评委序号, 提交时间, 提交分数, 评委IP) "
                      "VALUES (?, 'archived', 1, '2024-06-18 10:00:00:000', '77', '1.1.1.1')", (CODE,))
        o.close()  # the last closer copies its -wal into the file

        h = Holder(me, lib, db, password)
        for score in ("81", "82"):
            if h.submit("202406190001", 1, score) != "OK":
                fail("holder's submission before the replacement")
        if submit_once(me, lib, db, password, "202406190002", 2, "83") != "OK":
            fail("short-lived submission before the replacement")

        os.rename(db, Path(site) / "moved.mdb")
        shutil.copyfile(other, db)

        answer = h.submit("202406190001", 1, "91")
        if not answer.startswith("ERR 链接错误："):
            fail(f"the holder wrote after its file was replaced: {answer}")
        answer = h.submit("202406190001", 1, "92")
        if answer != "OK":
            fail(f"the holder did not open the new file: {answer}")
        if submit_once(me, lib, db, password, "202406190002", 2, "93") != "OK":
            fail("short-lived submission into the new file")
        if locks_held(h.pid, db) == 0 or locks_held(h.pid, db + "-shm") == 0:
            fail("the holder holds no locks on the new file")
        h.quit()

        new_rows = logged(db)
        old_rows = logged(str(Path(site) / "moved.mdb"))
        expect_new = sorted([("archived", 1, "77"), ("202406190001", 1, "92"),
                             ("202406190002", 2, "93")])
        expect_old = sorted([("202406190001", 1, "81"), ("202406190001", 1, "82"),
                             ("202406190002", 2, "83")])
        if new_rows != expect_new:
            fail(f"new file holds {new_rows}, expected {expect_new}")
        if old_rows != expect_old:
            fail(f"moved file holds {old_rows}, expected {expect_old}")
        print("replaced: each file keeps exactly its own rows")


def port(server, settings):
    """A second server on a port that is taken refuses, naming the port, and exits non-zero."""
    with tempfile.TemporaryDirectory(prefix="corvane-port-") as site:
        shutil.copy(settings, Path(site) / "Corvane.ini")
        subprocess.run([sys.argv[3], "create", str(Path(site) / "Data.mdb")], check=True,
                       capture_output=True)
        first, base = start_server(server, site)
        taken = base.rsplit(":", 1)[1]
        record = Path(site) / "parlowen-server.run"
        try:
            # The server records the port it took, for the judges' sign-in cards; the refused
            # second server leaves that record alone.
            if f"port={taken}\n" not in record.read_text(encoding="utf-8"):
                fail("the running server's record does not name its port: " + record.read_text())
            second = subprocess.run([server, "--dir", site, "--port", taken], capture_output=True,
                                    text=True, timeout=30)
            if f"pid={first.pid}\n" not in record.read_text(encoding="utf-8"):
                fail("the refused server replaced the running one's record")
        finally:
            stop(first)
        if record.exists():
            fail("the stopped server left its record behind")
        if second.returncode == 0:
            fail("a second server started on a taken port")
        if taken not in second.stderr or "占用" not in second.stderr:
            fail("the refusal does not name the port: " + second.stderr)
        print("port: " + second.stderr.strip())


def settings_password(settings):
    for line in Path(settings).read_text(encoding="utf-8").splitlines():
        if line.strip().startswith("database_password="):
            return line.split("=", 1)[1].strip()
    fail("no database_password in " + settings)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "holder":
        holder(*sys.argv[2:5])
        return 0
    if len(sys.argv) >= 2 and sys.argv[1] == "once":
        once(*sys.argv[2:8])
        return 0
    if len(sys.argv) != 6 or sys.argv[1] not in ("day", "replaced", "port"):
        print(__doc__, file=sys.stderr)
        return 2
    me = os.path.abspath(__file__)
    _, mode, lib, vitrel_db, server, settings = sys.argv
    if mode == "day":
        day(me, lib, vitrel_db, server, settings)
    elif mode == "port":
        port(server, settings)
    else:
        replaced(me, lib, vitrel_db, settings)
    return 0


if __name__ == "__main__":
    sys.exit(main())
