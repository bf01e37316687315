#!/usr/bin/env python3
"""A game master's change and its log row survive a kill -9 together: a stream of console
changes runs against a real fieldbook-server, the server is killed with SIGKILL in the middle of
it, and the database it leaves holds exactly as many log rows as changes. Three rounds, each on
the database the last one left, so the server also starts again after each kill."""

import argparse
import json
import os
import random
import signal
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

PASSWORD = "crash-test-password"
CHARACTER = 102  # Вектор
CREDITS = 10     # the demo world's Credits type


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(exe, world, db, cert):
    port = free_port()
    proc = subprocess.Popen([exe, "--world", world, "--db", db, "--listen",
                             "127.0.0.1:%d" % port, "--cert-out", cert],
                            stderr=subprocess.PIPE, text=True)
    line = proc.stderr.readline()
    if "serving" not in line:
        raise SystemExit("the server did not start: " + line)
    return proc, "https://127.0.0.1:%d" % port, ssl.create_default_context(cafile=cert)


def post(url, tls, path, body, headers):
    req = urllib.request.Request(url + path, data=json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json", **headers})
    with urllib.request.urlopen(req, context=tls, timeout=10) as r:
        return r.read().decode(), r.headers.get_all("Set-Cookie") or []


def sign_in(url, tls):
    text, cookies = post(url, tls, "/gm/api/signin", {"login": "master", "password": PASSWORD}, {})
    cookie = next(c.split(";")[0] for c in cookies if c.startswith("fieldbook_gm="))
    return {"Cookie": cookie, "X-CSRF-Token": json.loads(text)["csrf"]}


def state(db):
    """(credits, log rows of console changes to them) as the database holds them."""
    con = sqlite3.connect(db)
    try:
        credits = con.execute("SELECT value FROM features WHERE character = ? AND type = ?",
                              (CHARACTER, CREDITS)).fetchone()[0]
        rows = con.execute("SELECT count(*) FROM events WHERE character = ? AND what LIKE "
                           "'gm %: Credits % -> %' AND what LIKE '%crash round%'",
                           (CHARACTER,)).fetchone()[0]
        return int(credits), rows
    finally:
        con.close()


def round_of_changes(exe, world, db, cert, n):
    proc, url, tls = start(exe, world, db, cert)
    headers = sign_in(url, tls)
    answered = [0]
    stop = threading.Event()

    def changes():
        i = 0
        while not stop.is_set():
            i += 1
            try:
                post(url, tls, "/gm/api/change",
                     {"op": "add_amount", "character": CHARACTER, "type": CREDITS, "value": 1,
                      "reason": "crash round %d change %d" % (n, i)}, headers)
                answered[0] += 1
            except (urllib.error.URLError, ConnectionError, OSError):
                return  # the server is gone

    workers = [threading.Thread(target=changes) for _ in range(4)]
    for w in workers:
        w.start()
    deadline = time.time() + 5
    while answered[0] < 20 and time.time() < deadline:
        time.sleep(0.01)
    time.sleep(random.uniform(0.05, 0.3))
    proc.send_signal(signal.SIGKILL)
    proc.wait(timeout=10)
    stop.set()
    for w in workers:
        w.join(timeout=20)
    proc.stderr.close()
    return answered[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--world", required=True)
    a = ap.parse_args()
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "game.db")
        cert = os.path.join(tmp, "cert.pem")
        proc, _, _ = start(a.server, a.world, db, cert)  # seeds the game
        proc.terminate()
        proc.wait(timeout=10)
        proc.stderr.close()
        added = subprocess.run([a.server, "gm-add", "--db", db, "--login", "master"],
                               input=PASSWORD + "\n", capture_output=True, text=True)
        if added.returncode != 0:
            raise SystemExit("gm-add failed: " + added.stderr)
        start_credits, start_rows = state(db)
        answered = 0
        for n in range(1, 4):
            answered += round_of_changes(a.server, a.world, db, cert, n)
            credits, rows = state(db)
            changed = credits - start_credits
            logged = rows - start_rows
            # Every answered change is in, each with its row; one the kill cut off before its
            # answer may be in as well, but again only with its row.
            ok = answered > 0 and changed == logged and logged >= answered
            print("round %d: %d answered, credits +%d, %d log rows: %s"
                  % (n, answered, changed, logged, "ok" if ok else "FAILED"))
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
