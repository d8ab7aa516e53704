#!/usr/bin/python3
"""The web page's cost to the station: `quenmark capture` on the simulated board with its web
page, measured first with no client and then with N live pages connected (Server-Sent Events on
loopback), each for the same time. Prints the station's CPU share of one core in both phases, the
rise, and how long a new column takes from the tick to the clients (p50, p99, max).

Usage: web_bench.py QUENMARK [--clients 100] [--seconds 60]
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def follow(port, delays, stop, ready):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /events HTTP/1.1\r\nHost: x\r\n\r\n")
    ready.release()
    s.settimeout(1)
    buffer = b""
    while not stop.is_set():
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        now = time.time()
        buffer += chunk
        while b"\n\n" in buffer:
            frame, buffer = buffer.split(b"\n\n", 1)
            match = re.search(rb'"utc":(\d+)', frame)
            if b"event: tick" in frame and match:  # (chunk-size lines may lead the frame)
                delays.append(now - int(match.group(1)) / 1000.0)
    s.close()


def measure(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p / 100.0 * len(values)))] if values else float("nan")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quenmark")
    parser.add_argument("--clients", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="qm_web_bench_")
    station = subprocess.Popen(
        [args.quenmark, "capture", "--port", "sim", "--output", os.path.join(work, "out"),
         "--web-listen", "0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    stop = threading.Event()
    threads = []
    try:
        port = None
        while port is None:
            line = station.stdout.readline()
            if not line:
                raise SystemExit("the station stopped before naming its web address")
            match = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            port = int(match.group(1)) if match else None
        threading.Thread(target=lambda: [None for _ in station.stdout], daemon=True).start()
        time.sleep(5)  # past the boot
        alone = measure(station.pid, args.seconds)
        delays = []
        ready = threading.Semaphore(0)
        for _ in range(args.clients):
            t = threading.Thread(target=follow, args=(port, delays, stop, ready), daemon=True)
            t.start()
            threads.append(t)
        for _ in range(args.clients):
            ready.acquire()
        time.sleep(2)
        delays.clear()
        loaded = measure(station.pid, args.seconds)
        per_client = len(delays) / max(args.clients, 1)
        print("station CPU, no client:      %6.2f %% of one core" % (100 * alone))
        print("station CPU, %3d clients:    %6.2f %% of one core" % (args.clients, 100 * loaded))
        print("rise:                        %6.2f %% of one core" % (100 * (loaded - alone)))
        print("columns per client:          %6.1f in %.0f s" % (per_client, args.seconds))
        print("tick to client: p50 %.3f s, p99 %.3f s, max %.3f s" %
              (percentile(delays, 50), percentile(delays, 99), max(delays or [float("nan")])))
    finally:
        stop.set()
        for t in threads:
            t.join(timeout=3)
        station.send_signal(signal.SIGTERM)
        try:
            station.wait(timeout=20)
        except subprocess.TimeoutExpired:
            station.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
