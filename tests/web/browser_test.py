#!/usr/bin/python3
"""The station's web page in a real browser, against a running `quenmark capture`.

Starts the station on the simulated board with its web page on a free loopback port, then with
headless Chromium (Selenium): the page loads with no console error, shows the channel's picture,
the picture changes after the next tick without a reload, and the chart shows points. Then, at
the same running station: requests that try to leave the output directory, an oversized request
and a client that stops reading. Everything it starts is stopped, also when a check fails.

Usage: browser_test.py QUENMARK [SCREENSHOT.png]
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

TICK = 1.25  # [s]


def fail(message):
    raise AssertionError(message)


def wait_for(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail("timed out waiting for " + what)


def raw_request(port, data, read=True):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(data)
        if not read:
            return b""
        chunks = []
        while True:
            try:
                chunk = s.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            chunks.append(chunk)
        return b"".join(chunks)


def status_of(response):
    match = re.match(rb"HTTP/1\.[01] (\d{3})", response)
    return int(match.group(1)) if match else 0


def listening_address(port):
    """The local address of the socket listening on `port`, from /proc/net/tcp*."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for line in f:
                fields = line.split()
                address, hex_port = fields[1].rsplit(":", 1)
                if int(hex_port, 16) == port and fields[3] == "0A":
                    return address
    return None


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1100,1000"):
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + profile)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root otherwise
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options), options


def main():
    quenmark = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("QM_WEB_SCREENSHOT")
    work = tempfile.mkdtemp(prefix="qm_web_")
    output = os.path.join(work, "station")
    station = None
    browser = None
    try:
        ini = os.path.join(work, "station.ini")
        with open(ini, "w") as f:
            f.write("[station]\ncallsign=N0CALL\ngrid=EM38ww\nreceiver=the simulated board\n"
                    "rf=9999000\n")
        station = subprocess.Popen(
            [quenmark, "capture", "--config", ini, "--port", "sim", "--output", output,
             "--web-listen", "0"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=work,
            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        url = None
        lines = []
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and url is None:
            line = station.stdout.readline()
            if not line:
                break
            lines.append(line)
            match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if match:
                url, port = match.group(0), int(match.group(1))
        if url is None:
            fail("the station named no web address; it said:\n" + "".join(lines))
        # Only loopback unless the owner names another address.
        if listening_address(port) not in ("0100007F",):
            fail("the web page listens on %s, not on loopback" % listening_address(port))

        browser, options = start_browser(os.path.join(work, "chromium"))
        browser.get(url)
        browser.execute_script("window.qmLoaded = true;")
        gram = wait_for("the dopplergram", lambda: browser.find_elements("css selector",
                                                                         "canvas.dopplergram"), 30)
        if len(gram) != 1:
            fail("expected one channel's picture, found %d" % len(gram))
        ticks = lambda: int(browser.execute_script(
            "return Number(document.querySelector('canvas.dopplergram').dataset.ticks || 0);"))
        picture = lambda: browser.execute_script(
            "return document.querySelector('canvas.dopplergram').toDataURL();")
        wait_for("a first tick on the page", lambda: ticks() >= 1, 20 * TICK)
        before, count = picture(), ticks()
        wait_for("the next tick on the page", lambda: ticks() > count, 10 * TICK)
        if picture() == before:
            fail("the picture did not change after a tick")
        if not browser.execute_script("return window.qmLoaded === true;"):
            fail("the page was reloaded")
        points = lambda: int(browser.find_element("css selector", "canvas.chart")
                             .get_attribute("data-points") or 0)
        wait_for("points in the peak chart", lambda: points() > 0, 60)
        # The station's metadata, and the channel's carrier (the dial plus the centre).
        heading = browser.find_element("css selector", "h1").text
        if "N0CALL EM38ww" not in heading:
            fail("the page's heading does not name the station: " + heading)
        channel = browser.find_element("css selector", ".channel h2").text
        if "10.000000 MHz" not in channel:
            fail("the channel's heading does not give its carrier: " + channel)
        readout = browser.find_element("css selector", ".readout").text
        if "Hz" not in readout:
            fail("the peak readout shows no frequency: " + readout)
        if screenshot:
            # For the README: a picture with some history in it.
            time.sleep(float(os.environ.get("QM_WEB_SCREENSHOT_SECONDS", "0")))
            browser.save_screenshot(screenshot)
        errors = [e for e in browser.get_log("browser") if e.get("level") == "SEVERE"]
        if errors:
            fail("console errors: %r" % errors)

        # The stable address for the grabber networks, once the station has made it.
        # (The first grab may be minutes away: then there is none yet.)
        latest = os.path.join(output, "latest.png")
        response = raw_request(port, b"GET /latest.png HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        if os.path.exists(latest):
            with open(latest, "rb") as f:
                if not response.endswith(f.read()) or status_of(response) != 200:
                    fail("/latest.png is not the station's latest.png")
        elif status_of(response) != 404:
            fail("/latest.png before the first grab gave %d" % status_of(response))

        # Requests that try to leave the tree, each a 404 with nothing of the target in it.
        day = sorted(d for d in os.listdir(output) if re.fullmatch(r"\d{4}-\d\d-\d\d", d))[0]
        os.symlink("/etc/passwd", os.path.join(output, day, "passwd.csv"))
        for target in ("/../../../../etc/passwd", "/archive/main/%s/../../../../etc/passwd" % day,
                       "/archive/main/%s/%%2e%%2e%%2f%%2e%%2e%%2fetc%%2fpasswd" % day,
                       "/archive/main%%2f..%%2f..%%2f/%s/x.csv" % day, "//etc/passwd",
                       "/archive/main/%s/passwd.csv" % day, "http://127.0.0.1/etc/passwd"):
            response = raw_request(port, b"GET " + target.encode() + b" HTTP/1.1\r\nHost: x\r\n"
                                   b"Connection: close\r\n\r\n")
            if status_of(response) != 404 or b"root:" in response:
                fail("%s gave %d" % (target, status_of(response)))
        listing = raw_request(port, b"GET /archive/main/" + day.encode() +
                              b"/ HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        if status_of(listing) != 200 or b".csv" not in listing or b"passwd" in listing:
            fail("the day's listing: %r" % listing[:200])

        # An oversized request is refused and closed.
        big = raw_request(port, b"GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + b"a" * 200000 +
                          b"\r\n\r\n")
        if big and status_of(big) < 400:
            fail("an oversized request was answered %d" % status_of(big))

        # A client that stops reading: the page and the station go on.
        stalled = socket.socket()
        stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        stalled.connect(("127.0.0.1", port))
        stalled.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
        count = ticks()
        wait_for("ticks with a stalled client", lambda: ticks() >= count + 3, 15 * TICK)
        stalled.close()
        if station.poll() is not None:
            fail("the station stopped")
        print("browser test passed at", url)
    finally:
        if browser:
            browser.quit()
        if station and station.poll() is None:
            station.send_signal(signal.SIGTERM)
            try:
                station.wait(timeout=20)
            except subprocess.TimeoutExpired:
                station.kill()
                station.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except AssertionError as error:
        print("FAILED:", error, file=sys.stderr)
        sys.exit(1)
