#!/usr/bin/env python3
"""The room's screens in a real browser: Debian's headless chromium, television-sized, shows the
waiting room's calling screen (/call) and the candidate's timer (/timer) of a parlowen-server
started over a fresh database, and follows what the database holds as Vitrel's score entry page
writes it: calls one after another, a server restart, a room filter, and a countdown running
into its last minute and to "计时结束"."""
import argparse
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CODE = "20240619090000"
CALL_KEY = "CallScreenKey0123456789"
TIMER_KEY = "TimerScreenKey0123456789"
ROOM = "第3考场"


def now_ms():
    return int(time.time() * 1000)


def call(c, room, number, nxt):
    c.execute("INSERT INTO corvane_call (room, interview, subject, number, next_numbers, called_ms) "
              "VALUES (?, ?, '综合管理', ?, ?, ?) ON CONFLICT (room) DO UPDATE SET "
              "number = excluded.number, next_numbers = excluded.next_numbers, "
              "called_ms = excluded.called_ms",
              (room, CODE, number, ",".join(str(n) for n in nxt), now_ms()))
    c.commit()


def clock(c, state, length_s, started_ms, remaining_s):
    c.execute("INSERT INTO corvane_room_clock (room, state, length_s, started_ms, remaining_s, "
              "updated_ms) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (room) DO UPDATE SET "
              "state = excluded.state, length_s = excluded.length_s, "
              "started_ms = excluded.started_ms, remaining_s = excluded.remaining_s, "
              "updated_ms = excluded.updated_ms",
              (ROOM, state, length_s, started_ms, remaining_s, now_ms()))
    c.commit()


def set_key(text, section, key, value):
    """The settings with key set in section: replaced where the file has it, else added (a
    program directory's Corvane.ini made by an earlier build lacks newer keys)."""
    if re.search(r"(?m)^%s=" % key, text):
        return re.sub(r"(?m)^%s=.*$" % key, lambda _: key + "=" + value, text)
    return text.replace("[%s]\n" % section, "[%s]\n%s=%s\n" % (section, key, value), 1)


def start_server(server, site):
    proc = subprocess.Popen([server, "--dir", site, "--port", "0"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    base = None
    for _ in range(40):
        line = proc.stdout.readline()
        if not line:
            break
        m = re.search(r"(http://127\.0\.0\.1:\d+/)call\?key=", line)
        if m:
            base = m.group(1)
            break
    if not base:
        proc.kill()
        sys.exit("parlowen-server did not start or printed no calling screen: " + proc.stderr.read())
    return proc, base


def stop_server(proc):
    proc.terminate()
    proc.wait(10)
    assert proc.returncode == 0, "server did not stop cleanly: %s" % proc.returncode


def browser(profile):
    o = Options()
    o.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,720", "--user-data-dir=" + profile):
        o.add_argument(flag)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def texts(driver, selector):
    return driver.execute_script(
        "return Array.from(document.querySelectorAll(arguments[0])).map(e => e.innerText)",
        selector)


def calls(driver, c, url, shots):
    wait = WebDriverWait(driver, 20, poll_frequency=0.1)
    driver.get(url + "call?key=" + CALL_KEY)
    # The page redraws itself from each answer: elements are read afresh every time.
    wait.until(lambda d: texts(d, ".waiting") == ["请候考人员耐心等候叫号"])
    # Calls one after another: the page follows without being reloaded.
    driver.execute_script("document.body.setAttribute('data-loaded-once', '1')")
    for number in (1, 2, 3):
        call(c, ROOM, number, [n for n in range(number + 1, 6)][:3])
        wanted = "请 %d 号考生 进入%s" % (number, ROOM)
        wait.until(lambda d: texts(d, ".called") == [wanted])
    assert driver.execute_script("return document.body.getAttribute('data-loaded-once')") == "1"
    wait.until(lambda d: texts(d, ".next") == ["请准备：4 号5 号"])
    size = driver.execute_script(
        "return parseFloat(getComputedStyle(document.querySelector('.called')).fontSize)")
    assert size >= 80, "the call is not in large type: %spx" % size
    if shots:
        driver.save_screenshot(os.path.join(shots, "call.png"))
    # Another room's call: all rooms side by side, or one room with ?room=.
    call(c, "第1考场", 7, [8])
    wait.until(lambda d: len(texts(d, ".called")) == 2)
    assert texts(driver, ".called") == ["请 7 号考生 进入第1考场", "请 3 号考生 进入第3考场"]
    if shots:
        driver.save_screenshot(os.path.join(shots, "call-rooms.png"))
    driver.get(url + "call?key=" + CALL_KEY + "&room=" + ROOM)
    wait.until(lambda d: texts(d, ".called") == ["请 3 号考生 进入第3考场"])
    body = driver.find_element(By.TAG_NAME, "body").text
    assert "考生1" not in body and "综合管理" not in body, body


def timer(driver, c, url, shots):
    wait = WebDriverWait(driver, 20, poll_frequency=0.1)
    driver.get(url + "timer?key=" + TIMER_KEY)
    show = driver.find_element(By.ID, "clock")
    wait.until(lambda d: show.text == "--:--")
    clock(c, "running", 90, now_ms(), 90)
    wait.until(lambda d: re.fullmatch(r"01:[23]\d", show.text))
    assert "last-minute" not in show.get_attribute("class")
    size = driver.execute_script("return parseFloat(getComputedStyle(arguments[0]).fontSize)", show)
    assert size >= 300, "digits too small for 4 m: %spx" % size
    if shots:
        driver.save_screenshot(os.path.join(shots, "timer.png"))
    # Started 40 s ago: the last minute, in red.
    clock(c, "running", 90, now_ms() - 40_000, 90)
    wait.until(lambda d: re.fullmatch(r"00:[45]\d", show.text))
    assert "last-minute" in show.get_attribute("class")
    assert show.value_of_css_property("color") == "rgba(255, 59, 48, 1)"
    if shots:
        driver.save_screenshot(os.path.join(shots, "timer-last-minute.png"))
    # Stopped, it stands still; the desktop's end shows "计时结束".
    clock(c, "stopped", 90, now_ms() - 40_000, 42)
    wait.until(lambda d: show.text == "00:42")
    clock(c, "running", 2, now_ms(), 2)
    wait.until(lambda d: show.text == "计时结束")
    clock(c, "ended", 2, now_ms() - 2000, 0)
    wait.until(lambda d: show.text == "计时结束")
    if shots:
        driver.save_screenshot(os.path.join(shots, "timer-end.png"))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--server", required=True)
    p.add_argument("--vitrel-db", required=True)
    p.add_argument("--settings", required=True)
    p.add_argument("--screenshots", default="")
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        site = os.path.join(tmp, "site")
        os.mkdir(site)
        with open(a.settings, encoding="utf-8") as f:
            text = f.read()
        text = set_key(text, "web", "listen", "127.0.0.1")
        text = set_key(text, "web", "call", "on\ncall_key=" + CALL_KEY)
        text = set_key(text, "web", "timer", "on\ntimer_key=" + TIMER_KEY)
        text = set_key(text, "centre", "room", ROOM)
        with open(os.path.join(site, "Corvane.ini"), "w", encoding="utf-8") as f:
            f.write(text)
        db = os.path.join(site, "Data.mdb")
        subprocess.run([a.vitrel_db, "create", db], check=True, stdout=subprocess.DEVNULL)
        c = sqlite3.connect(db)
        c.execute("INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
                  "VALUES (?, '2024年公务员面试', 60, 40, '是', '平均分')", (CODE,))
        c.commit()
        proc, url = start_server(a.server, site)
        driver = None
        try:
            driver = browser(os.path.join(tmp, "profile"))
            calls(driver, c, url, a.screenshots)
            # A restarted server shows the same call.
            stop_server(proc)
            proc, url = start_server(a.server, site)
            driver.get(url + "call?key=" + CALL_KEY + "&room=" + ROOM)
            WebDriverWait(driver, 20).until(
                lambda d: texts(d, ".called") == ["请 3 号考生 进入第3考场"])
            timer(driver, c, url, a.screenshots)
        finally:
            if driver:
                driver.quit()
            stop_server(proc)
            c.close()
    print("screens browser test passed")


if __name__ == "__main__":
    main()
