#!/usr/bin/env python3
"""libparlowen.so through ctypes, as a script-driven page would use it.

Usage: ctypes_smoke.py LIBPARLOWEN VITREL_DB

Makes a fresh database with vitrel-db, fills an interview with two items, three judges and one
candidate, submits every judge's scores through the C functions and checks what was stored.
"""
import ctypes
import sqlite3
import subprocess
import sys
import tempfile
from pathlib import Path

CODE = "20240619090000"
KEY = "202406190001"


def load(path):
    lib = ctypes.CDLL(path)
    obj = ctypes.c_void_p
    text_out = ctypes.POINTER(ctypes.c_char_p)
    lib.ShowAll_Create.restype = obj
    lib.ShowAll_Create.argtypes = []
    lib.ShowAll_Release.restype = None
    lib.ShowAll_Release.argtypes = [obj]
    lib.ShowAll_OnStartPage.argtypes = [obj, ctypes.c_void_p]
    lib.ShowAll_OnEndPage.argtypes = [obj]
    lib.ShowAll_NowPw.argtypes = [obj, text_out]
    lib.ShowAll_ErrorStr.argtypes = [obj, text_out]
    lib.ShowAll_CountPf.argtypes = [obj] + [ctypes.c_char_p] * 7
    for name in ("ShowAll_OnStartPage", "ShowAll_OnEndPage", "ShowAll_NowPw",
                 "ShowAll_ErrorStr", "ShowAll_CountPf"):
        getattr(lib, name).restype = ctypes.c_int
    return lib


def text(lib, getter, obj):
    value = ctypes.c_char_p()
    if getter(obj, ctypes.byref(value)) != 0:
        raise AssertionError(f"{getter.__name__} failed")
    return value.value.decode("utf-8")


def fill(db_path):
    with sqlite3.connect(db_path) as db:
        db.execute("INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
                   "VALUES (?, '结构化面试', 60, 40, '是', '平均分')", (CODE,))
        for k, percent in ((1, 40.0), (2, 60.0)):
            db.execute("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES (?, ?, ?, ?)",
                       (CODE, k, f"项目{k}", percent))
        for j in (1, 2, 3):
            db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                       "VALUES (?, ?, '评委', '', ?, ?)", (f"20240619910{j}", CODE, j, f"评委{j}"))
        db.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                   "VALUES (?, ?, '考生', '综合管理', 7, '张三')", (KEY, CODE))
        try:
            db.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 80)",
                       (CODE, KEY))
            check(False, "a written score was added without the trail of score changes")
        except sqlite3.OperationalError:
            pass
        # Scores are recorded by triggers that only the system's programs can run: a plain sqlite3
        # writer cannot add a written score. These rows are written as an earlier version's file holds them.
        db.execute("DROP TRIGGER corvane_audit_written_insert")
        db.execute("DROP TRIGGER corvane_audit_ours_written_insert")
        db.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 80)", (CODE, KEY))


def check(condition, message):
    if not condition:
        print("FAILED:", message, file=sys.stderr)
        sys.exit(1)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    lib = load(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="corvane-ctypes-") as folder:
        db_path = str(Path(folder) / "Data.mdb")
        subprocess.run([sys.argv[2], "create", db_path], check=True, capture_output=True)
        fill(db_path)

        scores = {"1": "0/8/9", "2": "0/7/8", "3": "0/9/10"}
        for judge, pw_fs in scores.items():
            obj = lib.ShowAll_Create()
            check(obj, "ShowAll_Create returned NULL")
            check(lib.ShowAll_OnStartPage(obj, None) == 0, "OnStartPage")
            password = text(lib, lib.ShowAll_NowPw, obj)
            check(password != "", "NowPw is empty")
            args = [db_path, password, CODE, KEY, judge, pw_fs, "10.0.0." + judge]
            check(lib.ShowAll_CountPf(obj, *(a.encode("utf-8") for a in args)) == 0, "CountPf status")
            error = text(lib, lib.ShowAll_ErrorStr, obj)
            check(error == "", f"judge {judge}: {error}")
            check(lib.ShowAll_OnEndPage(obj) == 0, "OnEndPage")
            lib.ShowAll_Release(obj)

        obj = lib.ShowAll_Create()
        lib.ShowAll_CountPf(obj, *(a.encode("utf-8") for a in
                                   [db_path, "wrong", CODE, KEY, "1", "85", "10.0.0.1"]))
        check(text(lib, lib.ShowAll_ErrorStr, obj).startswith("链接错误："), "wrong password accepted")
        lib.ShowAll_Release(obj)

        with sqlite3.connect(db_path) as db:
            totals = [row[0] for row in db.execute(
                "SELECT 面试总分 FROM 考官打分 WHERE 考生序号 = ? ORDER BY 评委序号", (KEY,))]
            check(totals == [86.0, 76.0, 96.0], f"judge totals {totals}")
            final, high, low, total, rank = db.execute(
                "SELECT 最后得分, 最高分, 最低分, 总成绩, 排名 FROM 考生得分 WHERE 考生序号 = ?",
                (KEY,)).fetchone()
            check((final, high, low, rank) == (86.0, 96.0, 76.0, 1), f"result {final} {high} {low} {rank}")
            check(total == 83.6, f"combined total {total}")  # (86 x 60 + 80 x 40) / 100
            check(db.execute("SELECT count(*) FROM 提交记录").fetchone()[0] == 3, "log rows")
            shown = db.execute("SELECT 平均分, 考生序号, 是否显示 FROM 显示成绩").fetchall()
            check(shown == [(86.0, 7, "否")], f"display row {shown}")
    print("ctypes smoke test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
