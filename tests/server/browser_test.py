#!/usr/bin/env python3
"""A judge in a real browser: Debian's headless chromium, phone-sized, signs in to a
parlowen-server started over a fresh database, runs the countdown, scores a candidate through
the form and sees the receipt; the database then holds the tallied result."""
import argparse
import math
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
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

CODE = "20240619090000"
CANDIDATE = "202406190002"


def fill(db):
    c = sqlite3.connect(db)
    # Scores are recorded by triggers that only the system's programs can run: a plain sqlite3
    # writer cannot add a written score. These rows are written as an earlier version's file holds them.
    c.execute("DROP TRIGGER corvane_audit_written_insert")
    c.execute("DROP TRIGGER corvane_audit_ours_written_insert")
    c.execute("INSERT INTO 面试名称 (面试代号, 面试名称, 占分比, 笔试比, 允许网页, 成绩类型) "
              "VALUES (?, '2024年公务员面试', 60, 40, '是', '平均分')", (CODE,))
    c.execute("INSERT INTO 结构字段 (面试代号, 序号, 显示名称, 占分比) VALUES "
              "(?, 1, '综合分析', 40), (?, 2, '言语表达', 60)", (CODE, CODE))
    for j in range(1, 4):
        c.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名, 面试得分) "
                  "VALUES (?, ?, '评委', '', ?, ?, ?)",
                  ("2024061990%02d" % j, CODE, j, "评委%d" % j, 12345670 + j))
    for n in range(1, 4):
        key = "2024061900%02d" % n
        c.execute("INSERT INTO 评委考生 (自动编号, 面试代号, 类别, 考试科目, 序号, 姓名) "
                  "VALUES (?, ?, '考生', '综合管理', ?, ?)", (key, CODE, n, "考生%d" % n))
        c.execute("INSERT INTO 考生得分 (面试代号, 考生序号, 笔试得分) VALUES (?, ?, 80)", (CODE, key))
    c.commit()
    c.close()


def start_server(server, site, port="0"):
    proc = subprocess.Popen([server, "--dir", site, "--port", port], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    # The server prints its addresses at once; a server that dies closes its output.
    for _ in range(20):
        line = proc.stdout.readline()
        if not line:
            break
        m = re.search(r"http://127\.0\.0\.1:\d+/", line)
        if m:
            return proc, m.group(0)
    proc.kill()
    sys.exit("parlowen-server did not start: " + proc.stderr.read())


def browser(profile):
    o = Options()
    o.binary_location = "/usr/bin/chromium"
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--user-data-dir=" + profile):
        o.add_argument(flag)
    # A phone's screen, 360 CSS pixels wide.
    o.add_experimental_option("mobileEmulation",
                              {"deviceMetrics": {"width": 360, "height": 740, "pixelRatio": 1}})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)


def seconds_left(text):
    m = re.fullmatch(r"(\d+)分(\d+)秒", text)
    assert m, "countdown shows " + text
    return int(m.group(1)) * 60 + int(m.group(2))


def run(driver, url, db, shots, c):
    # Bounds only a hang reaches: each wait ends as soon as the page shows what it waits for.
    wait = WebDriverWait(driver, 120)
    driver.get(url + "login")
    # Nothing is marked as wrong before the judge has typed anything.
    for field in ("judge", "password"):
        color = driver.execute_script(
            "return getComputedStyle(document.getElementById(arguments[0])).borderTopColor", field)
        assert color != "rgb(192, 57, 43)", (field, color)
    if shots:
        driver.save_screenshot(os.path.join(shots, "signin-first.png"))
    Select(driver.find_element(By.ID, "interview")).select_by_value(CODE)
    driver.find_element(By.ID, "judge").send_keys("1")
    driver.find_element(By.ID, "password").send_keys("12345671")
    if shots:
        driver.save_screenshot(os.path.join(shots, "signin.png"))
    driver.find_element(By.ID, "signin").click()
    wait.until(lambda d: d.find_elements(By.ID, "who"))
    assert driver.find_element(By.ID, "who").text == "评委 1"

    # Choosing the candidate submits the choice by itself.
    Select(driver.find_element(By.ID, "candidate")).select_by_value(CANDIDATE)
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    assert driver.find_element(By.ID, "candidate-title").text == "2号 考生2"

    # Minutes that are not 1 to 1000 are refused with a message; the countdown stays as it was.
    minutes = driver.find_element(By.ID, "timer-minutes")
    for typed in ("0", "abc", "1001"):
        minutes.clear()
        minutes.send_keys(typed)
        driver.find_element(By.ID, "timer-reset").click()
        assert driver.find_element(By.ID, "timer-error").is_displayed(), typed
        assert driver.find_element(By.ID, "timer-display").text == "10分0秒", typed
    if shots:
        driver.save_screenshot(os.path.join(shots, "timer-refused.png"))
    # The countdown runs down on the page's clock, pauses and ends in "计时结束".
    minutes.clear()
    minutes.send_keys("1")
    driver.find_element(By.ID, "timer-reset").click()
    assert not driver.find_element(By.ID, "timer-error").is_displayed()
    show = driver.find_element(By.ID, "timer-display")
    assert show.text == "1分0秒", show.text
    started = time.monotonic()
    driver.find_element(By.ID, "timer-start").click()
    # The countdown moves on the page's clock: two seconds down, and never faster than the time
    # that has passed here (however slowly this machine answers).
    ticks = WebDriverWait(driver, 120, poll_frequency=0.05)
    ticks.until(lambda d: seconds_left(show.text) <= 58)
    left = seconds_left(show.text)
    passed = time.monotonic() - started
    assert 60 - math.ceil(passed) - 1 <= left <= 58, (show.text, passed)
    driver.find_element(By.ID, "timer-pause").click()
    paused = show.text
    # Paused, the display keeps its value: watched for longer than one tick of the countdown.
    try:
        WebDriverWait(driver, 1.5, poll_frequency=0.05).until(lambda d: show.text != paused)
        raise AssertionError("the paused countdown went on: %s, then %s" % (paused, show.text))
    except TimeoutException:
        pass
    # Run the remaining time out quickly: the countdown is measured against the page's clock.
    driver.execute_script(
        "var s = JSON.parse(sessionStorage.getItem('parlowen-timer'));"
        "s.leftMs = 1500; sessionStorage.setItem('parlowen-timer', JSON.stringify(s));")
    driver.refresh()
    wait.until(lambda d: d.find_elements(By.ID, "timer-start"))
    driver.find_element(By.ID, "timer-start").click()
    wait.until(lambda d: d.find_element(By.ID, "timer-display").text == "计时结束")

    # Scores: the total follows as the judge types; a value above 100 is marked at once.
    item1 = driver.find_element(By.ID, "item1")
    item2 = driver.find_element(By.ID, "item2")
    item1.send_keys("8")
    item2.send_keys("123")
    assert "bad" in item2.get_attribute("class")
    assert driver.find_element(By.ID, "live-total").text == "—"
    item2.clear()
    item2.send_keys("9")
    assert driver.find_element(By.ID, "live-total").text == "86.00"
    width = driver.execute_script("return document.documentElement.scrollWidth")
    assert width <= 360, "page wider than the phone: %d" % width
    if shots:
        driver.save_screenshot(os.path.join(shots, "score.png"))
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: d.find_elements(By.ID, "receipt-total"))
    assert driver.find_element(By.ID, "receipt-total").text == "86.00"
    assert driver.find_element(By.ID, "receipt-item-1").text == "8"
    assert driver.find_element(By.ID, "receipt-item-2").text == "9"
    if shots:
        driver.save_screenshot(os.path.join(shots, "receipt.png"))

    log = c.execute("SELECT 评委序号, 提交分数, 评委IP, 提交时间 FROM 提交记录").fetchall()
    assert len(log) == 1 and log[0][:3] == (1, "86.00/8/9", "127.0.0.1"), log
    assert driver.find_element(By.ID, "receipt-time").text == log[0][3]
    result = c.execute("SELECT 最后得分, 总成绩, 排名 FROM 考生得分 WHERE 考生序号 = ?",
                       (CANDIDATE,)).fetchone()
    assert result == (86.0, 83.6, 1), result
    c.rollback()  # the connection stays open until the server has stopped

    assert "十分制" in driver.find_element(By.ID, "receipt-scale").text

    # A total of 0 is pointed out before it is sent, and again on the receipt.
    driver.get(url + "score?candidate=202406190003")
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    driver.find_element(By.ID, "item1").send_keys("0")
    driver.find_element(By.ID, "item2").send_keys("0")
    driver.find_element(By.ID, "submit").click()
    assert driver.find_element(By.ID, "zero-warning").is_displayed()
    assert not driver.find_elements(By.ID, "receipt-total"), "sent without the warning"
    if shots:
        driver.save_screenshot(os.path.join(shots, "zero-warning.png"))
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: d.find_elements(By.ID, "receipt-zero"))
    if shots:
        driver.save_screenshot(os.path.join(shots, "zero-receipt.png"))

    # Judge 2 gives candidate 2 hundred-point scores: the candidate goes over to the hundred-point
    # scale, and judge 1's list says so beside the stored total.
    driver.find_element(By.ID, "logout").click()
    wait.until(lambda d: d.find_elements(By.ID, "signin-form"))
    Select(driver.find_element(By.ID, "interview")).select_by_value(CODE)
    driver.find_element(By.ID, "judge").send_keys("2")
    driver.find_element(By.ID, "password").send_keys("12345672")
    driver.find_element(By.ID, "signin").click()
    wait.until(lambda d: d.find_elements(By.ID, "who"))
    driver.get(url + "score?candidate=" + CANDIDATE)
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    driver.find_element(By.ID, "item1").send_keys("80")
    driver.find_element(By.ID, "item2").send_keys("88")
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: d.find_elements(By.ID, "receipt-total"))
    assert driver.find_element(By.ID, "receipt-scale").text == "百分制"
    driver.find_element(By.ID, "logout").click()
    wait.until(lambda d: d.find_elements(By.ID, "signin-form"))
    Select(driver.find_element(By.ID, "interview")).select_by_value(CODE)
    driver.find_element(By.ID, "judge").send_keys("1")
    driver.find_element(By.ID, "password").send_keys("12345671")
    driver.find_element(By.ID, "signin").click()
    wait.until(lambda d: d.find_elements(By.ID, "who"))
    driver.find_element(By.LINK_TEXT, "我的提交记录").click()
    wait.until(lambda d: d.find_elements(By.ID, "submissions"))
    text = driver.find_element(By.ID, "submissions").text
    assert "总分 86.00" in text and "综合分析 8" in text and "百分制" in text, text
    assert "现存总分 8.60（百分制）" in text, text
    width = driver.execute_script("return document.documentElement.scrollWidth")
    assert width <= 360, "list wider than the phone: %d" % width
    table = driver.execute_script(
        "var t = document.getElementById('submissions'); "
        "return t.getBoundingClientRect().right <= t.parentElement.getBoundingClientRect().right")
    assert table, "the list overflows its card"
    if shots:
        driver.save_screenshot(os.path.join(shots, "mine.png"))


def kept_forms(driver, url, c, restart, shots):
    """The judge's session and typed form outlive a restart of the server; the typed form
    outlives a reload and a sign-in again, and goes under its first key."""
    wait = WebDriverWait(driver, 20)
    first = "202406190001"
    driver.get(url + "score?candidate=" + first)
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    # Full-width digits from an input method are taken as the digits they show.
    driver.find_element(By.ID, "item1").send_keys("\uff18")
    driver.find_element(By.ID, "item2").send_keys("\uff19")
    assert driver.find_element(By.ID, "live-total").text == "86.00"
    url = restart()
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: d.find_elements(By.ID, "receipt-total"))
    assert driver.find_element(By.ID, "receipt-total").text == "86.00"

    # Typed, then reloaded: the form comes back filled.
    third = "202406190003"
    driver.get(url + "score?candidate=" + third)
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    key = driver.find_element(By.NAME, "key").get_attribute("value")
    driver.find_element(By.ID, "item1").send_keys("7")
    driver.find_element(By.ID, "item2").send_keys("8")
    driver.refresh()
    wait.until(lambda d: d.find_elements(By.ID, "kept-note"))
    assert driver.find_element(By.ID, "item1").get_attribute("value") == "7"
    assert driver.find_element(By.NAME, "key").get_attribute("value") == key
    # The session ends before the judge presses 提交 (as after hours idle): sign in again, and the
    # kept form is offered, filled, under its first key.
    c.execute("DELETE FROM corvane_web_session")
    c.commit()
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: "登录已失效" in d.page_source)
    driver.get(url + "login")
    Select(driver.find_element(By.ID, "interview")).select_by_value(CODE)
    driver.find_element(By.ID, "judge").send_keys("1")
    driver.find_element(By.ID, "password").send_keys("12345671")
    driver.find_element(By.ID, "signin").click()
    wait.until(lambda d: d.find_elements(By.CLASS_NAME, "kept-banner"))
    banner = driver.find_element(By.CLASS_NAME, "kept-banner")
    assert "3号 考生3" in banner.text, banner.text
    if shots:
        driver.save_screenshot(os.path.join(shots, "kept-banner.png"))
    banner.find_element(By.TAG_NAME, "a").click()
    wait.until(lambda d: d.find_elements(By.ID, "kept-note"))
    assert driver.find_element(By.ID, "item2").get_attribute("value") == "8"
    assert driver.find_element(By.NAME, "key").get_attribute("value") == key
    if shots:
        driver.save_screenshot(os.path.join(shots, "kept-form.png"))
    driver.find_element(By.ID, "submit").click()
    wait.until(lambda d: d.find_elements(By.ID, "confirm"))  # scored once before (the zero)
    driver.find_element(By.ID, "confirm").click()
    wait.until(lambda d: d.find_elements(By.ID, "receipt-total"))
    assert driver.find_element(By.ID, "receipt-total").text == "76.00"
    n = c.execute("SELECT count(*) FROM 提交记录 WHERE 考生序号 = ? AND 评委序号 = 1",
                  (third,)).fetchone()[0]
    assert n == 2, n
    c.rollback()
    # With its receipt the kept form is gone.
    driver.get(url + "score?candidate=" + third)
    wait.until(lambda d: d.find_elements(By.ID, "score-form"))
    assert not driver.find_elements(By.ID, "kept-note")
    assert driver.find_element(By.ID, "item1").get_attribute("value") == ""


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
        ini = os.path.join(site, "Corvane.ini")
        # Serve on loopback only: the template's own [web] section sets the address, and a second
        # section would be ignored.
        with open(a.settings, encoding="utf-8") as f:
            text = f.read()
        text, n = re.subn(r"(?m)^listen=.*$", "listen=127.0.0.1", text)
        if n == 0:
            text += "\n[web]\nlisten=127.0.0.1\n"
        with open(ini, "w", encoding="utf-8") as f:
            f.write(text)
        db = os.path.join(site, "Data.mdb")
        subprocess.run([a.vitrel_db, "create", db], check=True, stdout=subprocess.DEVNULL)
        fill(db)
        server = {}
        server["proc"], server["url"] = start_server(a.server, site)

        def restart():
            # Stopped and started again on its port: the page's address stays the same.
            server["proc"].terminate()
            server["proc"].wait(10)
            assert server["proc"].returncode == 0, server["proc"].returncode
            port = re.search(r":(\d+)/$", server["url"]).group(1)
            server["proc"], server["url"] = start_server(a.server, site, port)
            return server["url"]

        reader = sqlite3.connect(db)
        driver = None
        try:
            driver = browser(os.path.join(tmp, "profile"))
            run(driver, server["url"], db, a.screenshots, reader)
            kept_forms(driver, server["url"], reader, restart, a.screenshots)
        finally:
            if driver:
                driver.quit()
            server["proc"].terminate()
            server["proc"].wait(10)
            reader.close()
        proc = server["proc"]
        assert proc.returncode == 0, "server did not stop cleanly: %s" % proc.returncode
    print("browser test passed")


if __name__ == "__main__":
    main()
