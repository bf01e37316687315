#!/usr/bin/env python3
"""The game master's console in a real headless Chromium: sign in, find player 2, give 50
credits with a reason and see the app's sheet and the log follow, read a deal, download the
code sheet, lock a player out, and the
refusals (bad password, no CSRF token, a player's cookie, an expired session). Screenshots of
the pages at a laptop's and a phone's size go to --shots.

Exit 77 (skipped) when Chromium or its driver is not installed; scripts/setup.sh installs them.
"""

import argparse
import http.cookiejar
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

PASSWORD = "console-test-password"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Game:
    """A fieldbook-server on a fresh database with one game-master account."""

    def __init__(self, exe, world, tmp, name, extra=()):
        self.db = os.path.join(tmp, name + ".db")
        self.cert = os.path.join(tmp, name + ".pem")
        self.port = free_port()
        self.exe = exe
        args = [exe, "--world", world, "--db", self.db, "--listen", "127.0.0.1:%d" % self.port,
                "--cert-out", self.cert, *extra]
        self.proc = subprocess.Popen(args, stderr=subprocess.PIPE, text=True)
        line = self.proc.stderr.readline()
        if "serving" not in line:
            raise SystemExit("the server did not start: " + line)
        added = subprocess.run([exe, "gm-add", "--db", self.db, "--login", "master"],
                               input=PASSWORD + "\n", capture_output=True, text=True)
        if added.returncode != 0:
            raise SystemExit("gm-add failed: " + added.stderr)
        self.url = "https://127.0.0.1:%d" % self.port
        self.tls = ssl.create_default_context(cafile=self.cert)

    def request(self, path, body=None, cookie=None):
        """(status, text) of a request as the app makes it."""
        headers = {"Content-Type": "application/json"}
        if cookie:
            headers["Cookie"] = cookie
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.url + path, data=data, headers=headers)
        try:
            with urllib.request.urlopen(req, context=self.tls, timeout=10) as r:
                return r.status, r.read().decode(), r.headers.get_all("Set-Cookie") or []
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode(), []

    def player_cookie(self, player, pin):
        status, _, cookies = self.request("/api/login/", {"pk": player, "password": pin})
        assert status == 200, status
        for c in cookies:
            if c.startswith("django_vellum_ssid="):
                return c.split(";")[0]
        raise AssertionError("no session cookie")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def browser(user_data):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    o = webdriver.ChromeOptions()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + user_data, "--lang=ru"):
        o.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        o.add_argument("--no-sandbox")  # Chromium will not start as root otherwise
    o.binary_location = shutil.which("chromium")
    o.accept_insecure_certs = True  # the test server's certificate is made at its start
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=o)


class Check:
    def __init__(self):
        self.failed = []

    def __call__(self, ok, what):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failed.append(what)


def wait_for(fn, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        try:
            v = fn()
            if v:
                return v
        except Exception:  # an element not there yet
            pass
        time.sleep(0.1)
    return None


def sign_in(d, game, password):
    from selenium.webdriver.common.by import By
    d.get(game.url + "/gm/")
    wait_for(lambda: d.find_element(By.ID, "login").is_displayed())
    d.find_element(By.ID, "login").clear()
    d.find_element(By.ID, "login").send_keys("master")
    d.find_element(By.ID, "password").send_keys(password)
    d.find_element(By.ID, "signin").click()


def shoot(d, shots, name):
    for w, h in ((1280, 800), (390, 844)):
        d.set_window_size(w, h)
        time.sleep(0.3)
        d.save_screenshot(os.path.join(shots, "%s-%dx%d.png" % (name, w, h)))
    d.set_window_size(1280, 800)


def give_credits(d, game, check, shots):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    search = d.find_element(By.ID, "search")
    search.send_keys("2")

    def only_player_2():
        rows = d.find_elements(By.CSS_SELECTOR, "#players tr")
        return rows[0] if len(rows) == 1 and rows[0].get_attribute("data-player") == "2" else None
    row = wait_for(only_player_2)
    check(row is not None, "searching 2 lists player 2 alone")
    row.click()
    check(wait_for(lambda: "Вектор" in d.find_element(By.ID, "sheet-title").text) is not None,
          "the sheet of player 2's character opens")
    shoot(d, shots, "sheet")
    Select(d.find_element(By.ID, "amount-type")).select_by_visible_text("Credits")
    Select(d.find_element(By.ID, "amount-mode")).select_by_value("add_amount")
    d.find_element(By.ID, "amount-value").send_keys("50")
    d.find_element(By.ID, "reason").send_keys("награда за квест")
    d.find_element(By.ID, "apply-amount").click()
    cell = wait_for(lambda: [r for r in d.find_elements(By.CSS_SELECTOR, "#features tr")
                             if r.get_attribute("data-type-name") == "Credits" and
                             "550" in r.text])
    check(bool(cell), "the sheet shows Credits 550")
    me = game.player_cookie(2, "2222")
    status, text, _ = game.request("/api/character/102/", cookie=me)
    credits = [f["value"] for f in json.loads(text)["features"] if f["name"] == "Credits"]
    check(status == 200 and credits == ["550"], "the app's sheet has Credits 550: %s" % credits)
    d.find_element(By.CSS_SELECTOR, ".tab[data-tab='log']").click()
    logged = wait_for(lambda: [r for r in d.find_elements(By.CSS_SELECTOR, "#log tr")
                               if "Credits 500 -> 550" in r.text and "награда за квест" in r.text])
    check(bool(logged), "the log shows the change with its reason")
    shoot(d, shots, "log")
    return me


def lock_player(d, game, check, me):
    from selenium.webdriver.common.by import By
    d.find_element(By.CSS_SELECTOR, ".tab[data-tab='players']").click()
    d.find_element(By.ID, "reason").clear()
    d.find_element(By.ID, "reason").send_keys("украден телефон")
    d.find_element(By.ID, "lock-player").click()
    wait_for(lambda: "заблокирован" in d.find_element(By.ID, "sheet-sub").text)
    status, _, _ = game.request("/api/player/2/", cookie=me)
    check(status == 401, "the locked player's next request is refused (%d)" % status)
    status, _, _ = game.request("/api/login/", {"pk": 2, "password": "2222"})
    check(status == 403, "the locked player cannot log in again (%d)" % status)


def deals_and_kit(d, game, check, shots):
    """A deal's operation reads as words, the log shows what a change changed, and the kit
    hands out the running world's code sheet."""
    from selenium.webdriver.common.by import By
    sel = game.player_cookie(4, "4444")
    status, text, _ = game.request("/api/character/deals/", {"initiator": 104, "acceptor": 106},
                                   cookie=sel)
    deal = json.loads(text)["pk"]
    status, _, _ = game.request("/api/character/deal-operations/",
                                {"deal": deal, "buyer": 106, "feature": 10, "amount": 5},
                                cookie=sel)
    check(status == 200, "Сэль offers Гарм 5 credits (%d)" % status)
    d.find_element(By.CSS_SELECTOR, ".tab[data-tab='deals']").click()
    ops = lambda: d.execute_script(
        "return [...document.querySelectorAll('#deals .ops li')].map(e => e.innerText)")
    wait_for(lambda: ops() == ["→ Гарм (106): Credits 5"])
    check(ops() == ["→ Гарм (106): Credits 5"], "the deal's operation reads as words: %s" % ops())
    shoot(d, shots, "deals")
    d.find_element(By.CSS_SELECTOR, ".tab[data-tab='log']").click()
    # Read in one step: the log page redraws its rows while it follows the game.
    changes = lambda: d.execute_script(
        "return [...document.querySelectorAll('#log .change')].map(e => e.innerText)")
    wait_for(lambda: "Credits 500 → Credits 550" in changes())
    check("Credits 500 → Credits 550" in changes(),
          "the log shows the credits before and after: %s" % changes())
    d.find_element(By.CSS_SELECTOR, ".tab[data-tab='kit']").click()
    button = wait_for(lambda: d.find_element(By.ID, "kit-codes").is_displayed() and
                      d.find_element(By.ID, "kit-codes"))
    check(bool(button), "the kit offers the code sheet")
    head = d.execute_async_script("""const done = arguments[arguments.length - 1];
fetch('/gm/api/kit/codes.pdf', {credentials: 'same-origin'})
  .then(r => r.arrayBuffer()).then(b => done(String.fromCharCode(...new Uint8Array(b.slice(0, 5)))),
        e => done(String(e)));""")
    check(head == "%PDF-", "the code sheet is a PDF: %r" % head)
    button.click()
    said = wait_for(lambda: d.find_element(By.ID, "status").text == "Лист кодов готов", 60)
    check(bool(said), "the page says the sheet is ready: %r" % d.find_element(By.ID, "status").text)
    shoot(d, shots, "kit")


def refusals(d, game, check, me_other):
    script = """const done = arguments[arguments.length - 1];
fetch('/gm/api/change', {method: 'POST', credentials: 'same-origin',
  headers: {'Content-Type': 'application/json'},
  body: JSON.stringify({op: 'add_amount', character: 104, type: 10, value: 1, reason: 'x'})})
  .then(r => done(r.status), e => done(String(e)));"""
    check(d.execute_async_script(script) == 403, "a change without the CSRF token is refused")
    status, _, _ = game.request("/gm/api/players", cookie=me_other)
    check(status == 401, "a player's cookie opens nothing under /gm/ (%d)" % status)
    token = me_other.split("=", 1)[1]
    status, _, _ = game.request("/gm/api/players", cookie="fieldbook_gm=" + token)
    check(status == 401, "a player's token as a console cookie opens nothing (%d)" % status)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--world", required=True)
    ap.add_argument("--shots", required=True)
    a = ap.parse_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print("python3-selenium is not installed (scripts/setup.sh installs it)")
        return 77
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("chromium or chromedriver is not installed (scripts/setup.sh installs them)")
        return 77
    from selenium.webdriver.common.by import By

    os.makedirs(a.shots, exist_ok=True)
    check = Check()
    with tempfile.TemporaryDirectory() as tmp:
        game = Game(a.server, a.world, tmp, "game")
        short = Game(a.server, a.world, tmp, "short", ["--gm-session-seconds", "2"])
        d = browser(os.path.join(tmp, "profile"))
        try:
            d.set_window_size(1280, 800)
            sign_in(d, game, "wrong password")
            err = wait_for(lambda: d.find_element(By.ID, "signin-error").text)
            check(err == "Неверный логин или пароль", "a bad password is refused: %r" % err)
            shoot(d, a.shots, "signin")
            sign_in(d, game, PASSWORD)
            check(wait_for(lambda: d.find_element(By.ID, "main-view").is_displayed()) is not None,
                  "the right password opens the console")
            cookie = d.get_cookie("fieldbook_gm")
            check(cookie is not None and cookie.get("httpOnly") and cookie.get("secure") and
                  cookie.get("sameSite") == "Strict", "the console cookie: %s" %
                  {k: cookie.get(k) for k in ("httpOnly", "secure", "sameSite")} if cookie else
                  "no console cookie")
            check(d.execute_script("return document.cookie.indexOf('fieldbook_gm') < 0"),
                  "the page's scripts cannot read the console cookie")
            wait_for(lambda: d.find_elements(By.CSS_SELECTOR, "#players tr[data-player]"))
            shoot(d, a.shots, "players")
            me = give_credits(d, game, check, a.shots)
            deals_and_kit(d, game, check, a.shots)
            refusals(d, game, check, game.player_cookie(3, "3333"))
            lock_player(d, game, check, me)

            sign_in(d, short, PASSWORD)
            check(wait_for(lambda: d.find_element(By.ID, "main-view").is_displayed()) is not None,
                  "signed in to the server with short console sessions")
            time.sleep(2.5)
            status = d.execute_async_script(
                "const done = arguments[arguments.length - 1];"
                "fetch('/gm/api/players', {credentials: 'same-origin'})"
                ".then(r => done(r.status), e => done(String(e)));")
            check(status == 401, "an expired console session is refused (%s)" % status)
            # The page's own polling notices and goes back to the sign-in.
            check(wait_for(lambda: d.find_element(By.ID, "signin-view").is_displayed())
                  is not None, "the page shows the sign-in again")
        finally:
            d.quit()
            game.stop()
            short.stop()
    if check.failed:
        print("%d failed" % len(check.failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
