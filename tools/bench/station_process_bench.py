#!/usr/bin/env python3
"""13 channels from one 2.4 MS/s stream: the whole capture process against 13 liquid-dsp chains.

Runs, side by side in one run and on the same stream source (the tests' SoapySDR device
qmtest, paced in real time, the same device arguments for every process):
  ours    quenmark capture with 13 [channel ...] sections and [station] (so Digital RF too),
          span 10 Hz: the whole process, every thread;
  theirs  station_liquid_chains: 13 independent single-channel chains of liquid-dsp's NCO
          and msresamp_crcf (to 8000/s, to the span's rate with a tick's FFT, to 10/s
          written to a file; see its source for what it does and does not do);
  device  station_liquid_chains --read-only: the same device read and thrown away, what
          generating and reading the stream costs each of the other two.
Each process's CPU (user + system of all its threads and reaped children, from /proc/PID/stat)
is taken over the same window after every channel of capture measures, per second of stream
it took in that window (the device counts what it streamed to each, in a progress file), as
a percentage of one core: a process that keeps up uses that share of a core; one that cannot
(13 liquid chains on one core) falls behind the stream, and its figure is what keeping up
would take. Also its peak resident size (VmHWM, and the rusage at its end). Prints the three, the ratio ours /
theirs as measured and with the device's cost taken from both, and the goals: ours <= 50 %
of a core, ours <= 0.5 x theirs, RSS <= 200 MB. Exits 1 when a process failed or a goal is
missed.

  tools/bench/station_process_bench.py [--build build] [--modules DIR] [--seconds 60] [--sequential]

--sequential runs the three one after another instead of at once (the same stream, three
times as long).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 2_400_000
CHANNELS = 13
FIRST_DIAL = 5_000_000  # [Hz]
DIAL_STEP = 70_000      # [Hz] between dials: 13 of them span 0.84 MHz of the 2.4 MHz
AUDIO_CENTRE = 1000     # [Hz] each carrier's place in its channel's audio
SPAN = 10               # [Hz] the window's span: 12.5 samples/s
SPAN_RATE = 12.5
CARRIER_DB = -30        # each carrier [dB to full scale]; 13 of them stay below full scale
NOISE_DB = -60
GOAL_CORE = 50.0        # [% of one core]
GOAL_RATIO = 0.5
GOAL_RSS_MB = 200.0
READY_DEADLINE = 180.0  # [s] for every channel to measure


def dials():
    return [FIRST_DIAL + DIAL_STEP * k for k in range(CHANNELS)]


def device_args(progress):
    # One carrier a channel, a few hertz off its centre, each with a slow swing of its own.
    # Only the progress file (where the device counts what it streamed) differs between runs.
    carriers = "/".join(
        f"{rf + AUDIO_CENTRE + (k % 5 - 2) * 0.7:.3f}:{CARRIER_DB}:{0.1 + 0.05 * k:.2f}:60"
        for k, rf in enumerate(dials()))
    return f"driver=qmtest,carriers={carriers},noise={NOISE_DB},progress={progress}"


def streamed(progress):
    """Samples the device has streamed to a run, as its progress file says."""
    for _ in range(100):
        try:
            with open(progress) as f:
                return int(f.read())
        except (FileNotFoundError, ValueError):
            time.sleep(0.01)
    raise SystemExit(f"station_process_bench: no progress in {progress}")


class Usage:
    """CPU seconds (all threads, and children reaped) and peak RSS of a process, from /proc,
    and how much of the stream it has taken."""

    def __init__(self, pid, progress):
        self.samples = streamed(progress)
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        tick = os.sysconf("SC_CLK_TCK")
        # utime, stime, cutime, cstime: fields 14 to 17 of the line.
        self.cpu = sum(int(fields[i]) for i in (11, 12, 13, 14)) / tick
        self.time = time.monotonic()
        self.hwm_mb = 0.0
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    self.hwm_mb = int(line.split()[1]) / 1024


class Run:
    def __init__(self, label, argv, progress, env, log_dir):
        self.label = label
        self.progress = progress
        self.argv = argv
        self.out = open(os.path.join(log_dir, label + ".out"), "w+")
        self.err = open(os.path.join(log_dir, label + ".err"), "w+")
        self.proc = subprocess.Popen(argv, env=env, stdout=self.out, stderr=self.err)
        self.first = self.last = None
        self.rusage = None
        self.code = None

    def sample(self):
        return Usage(self.proc.pid, self.progress)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            _, status, self.rusage = os.wait4(self.proc.pid, 0)
            self.code = os.waitstatus_to_exitcode(status)
        except ChildProcessError:
            self.code = self.proc.returncode
        self.proc.returncode = self.code
        self.out.flush()
        self.err.flush()

    def text(self, which):
        f = self.out if which == "out" else self.err
        f.seek(0)
        return f.read()

    def stream_seconds(self):
        return (self.last.samples - self.first.samples) / RATE

    def core_percent(self):
        """CPU per second of stream taken, in % of one core (a process that keeps up with the
        stream: its share of the core over the window)."""
        return 100 * (self.last.cpu - self.first.cpu) / self.stream_seconds()

    def real_time(self):
        """Seconds of stream taken per second of the window (1: it keeps up)."""
        return self.stream_seconds() / (self.last.time - self.first.time)

    def rss_mb(self):
        peak = self.last.hwm_mb
        if self.rusage is not None:
            peak = max(peak, self.rusage.ru_maxrss / 1024)
        return peak


def channels_measuring(out_dir):
    """Whether every channel's day CSV has a measurement row."""
    for k in range(CHANNELS):
        folder = os.path.join(out_dir, f"CH{k:02d}")
        rows = 0
        if os.path.isdir(folder):
            for day in os.listdir(folder):
                csv = os.path.join(folder, day, day + ".csv")
                if os.path.isfile(csv):
                    with open(csv) as f:
                        rows += max(0, f.read().count("\n") - 1)
        if rows < 1:
            return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--build", default=os.path.join(root, "build"), help="the build directory")
    parser.add_argument("--modules", help="where the test device's module is (default: the build's "
                        "tests/sdr/soapy_modules; a build without tests takes another's)")
    parser.add_argument("--seconds", type=float, default=60.0, help="the measured window [s]")
    parser.add_argument("--settle", type=float, default=10.0,
                        help="[s] after every channel of capture measures, before the window")
    parser.add_argument("--sequential", action="store_true", help="one process after another")
    parser.add_argument("--keep", action="store_true", help="keep the working directory")
    args = parser.parse_args()

    quenmark = os.path.join(args.build, "bin", "quenmark")
    chains = os.path.join(args.build, "bin", "station_liquid_chains")
    modules = args.modules or os.path.join(args.build, "tests", "sdr", "soapy_modules")
    for path in (quenmark, chains, os.path.join(modules, "libqmtest_sdr.so")):
        if not os.path.exists(path):
            sys.exit(f"station_process_bench: {path} is not built")

    work = tempfile.mkdtemp(prefix="station-process-bench-")
    try:
        os.makedirs(os.path.join(work, "soapy-root"))  # no installed module is loaded
        ours_out = os.path.join(work, "capture")
        theirs_out = os.path.join(work, "chains")
        os.makedirs(ours_out)
        os.makedirs(theirs_out)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                   SOAPY_SDR_ROOT=os.path.join(work, "soapy-root"), SOAPY_SDR_PLUGIN_PATH=modules)
        progress = {label: os.path.join(work, label + ".progress") for label in ("ours", "theirs", "device")}
        device = {label: device_args(path) for label, path in progress.items()}
        ini = os.path.join(work, "station.ini")
        with open(ini, "w") as f:
            f.write(f"[capture]\noutput={ours_out}\nspan={SPAN}\n")
            f.write("[station]\ncallsign=N0CALL\ngrid=EM38ww\n")
            f.write(f"[sdr]\ndevice={device['ours']}\nrate={RATE}\n")
            for k, rf in enumerate(dials()):
                f.write(f"[channel CH{k:02d}]\nrf={rf}\ncentre={AUDIO_CENTRE}\n")
        channel_args = [f"{rf}:{AUDIO_CENTRE}" for rf in dials()]
        common = ["--rate", str(RATE), "--span-rate", str(SPAN_RATE)]
        plans = [
            ("ours", [quenmark, "capture", "--config", ini]),
            ("theirs", [chains, "--device", device["theirs"], *common, "--output", theirs_out, *channel_args]),
            ("device", [chains, "--device", device["device"], *common, "--read-only", *channel_args]),
        ]
        plans = [(label, argv, progress[label]) for label, argv in plans]
        load_before = os.getloadavg()
        runs = {}
        if args.sequential:
            for plan in plans:
                runs[plan[0]] = measure([plan], env, work, ours_out, args)[plan[0]]
        else:
            runs = measure(plans, env, work, ours_out, args)
        load_after = os.getloadavg()
        return report(runs, args, load_before, load_after, ours_out, theirs_out)
    finally:
        if args.keep:
            print(f"kept {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


def measure(plans, env, work, ours_out, args):
    runs = {}
    try:
        for label, argv, progress in plans:
            runs[label] = Run(label, argv, progress, env, work)
        deadline = time.monotonic() + READY_DEADLINE
        if "ours" in runs:
            while not channels_measuring(ours_out):
                if runs["ours"].proc.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit("station_process_bench: capture did not measure on every channel:\n" +
                                     runs["ours"].text("err"))
                time.sleep(0.5)
        time.sleep(args.settle)
        for r in runs.values():
            streamed(r.progress)  # waits for the stream of one that has just begun
        for r in runs.values():
            if r.proc.poll() is not None:
                raise SystemExit(f"station_process_bench: {r.label} ended early:\n" + r.text("err"))
            r.first = r.sample()
        time.sleep(args.seconds)
        for r in runs.values():
            r.last = r.sample()
    finally:
        for r in runs.values():
            r.stop()
    return runs


def report(runs, args, load_before, load_after, ours_out, theirs_out):
    failed = []
    for r in runs.values():
        if r.code != 0:
            failed.append(f"{r.label} exited with {r.code}: {r.text('err').strip()}")
    drf = os.path.join(ours_out, "drf", "N0CALL_EM38ww")
    if not os.path.isdir(drf) or not os.listdir(drf):
        failed.append("capture wrote no Digital RF")
    written = [os.path.getsize(os.path.join(theirs_out, f)) for f in os.listdir(theirs_out)]
    if len(written) != CHANNELS or min(written) == 0:
        failed.append("the chains wrote no 10/s samples")
    if runs["ours"].text("err").strip():
        failed.append("capture said: " + runs["ours"].text("err").strip())

    ours, theirs, device = (runs[k] for k in ("ours", "theirs", "device"))
    o, t, d = ours.core_percent(), theirs.core_percent(), device.core_percent()
    print(f"{CHANNELS} channels from one {RATE / 1e6:g} MS/s stream (qmtest, paced: {CHANNELS} carriers "
          f"at {CARRIER_DB} dB, noise {NOISE_DB} dB), span {SPAN} Hz, window {args.seconds:g} s, "
          f"{'one process after another' if args.sequential else 'all three at once'}")
    print(f"load average {load_before[0]:.1f} before, {load_after[0]:.1f} after, {os.cpu_count()} cores")
    print("  CPU per second of stream [% of one core], peak RSS, and the stream taken per second of the window")
    for label, r, what in ((" ours ", ours, "quenmark capture, 13 channels + Digital RF"),
                           ("theirs", theirs, "13 liquid-dsp chains"),
                           ("device", device, "the stream read alone (in both above)")):
        print(f"  {label}  {what:44s} {r.core_percent():6.1f} %  {r.rss_mb():6.1f} MB  "
              f"{r.real_time():.2f} x real time")
    ratio = o / t if t > 0 else float("inf")
    net = (o - d) / (t - d) if t > d else float("inf")
    print(f"  ours / theirs: {ratio:.2f} as measured, {net:.2f} with the device's share taken from both")
    goals = [(o <= GOAL_CORE, f"ours <= {GOAL_CORE:g} % of one core"),
             (ratio <= GOAL_RATIO, f"ours <= {GOAL_RATIO:g} x theirs"),
             (ours.rss_mb() <= GOAL_RSS_MB, f"ours' RSS <= {GOAL_RSS_MB:g} MB")]
    for ok, goal in goals:
        print(f"  goal {goal}: {'met' if ok else 'MISSED'}")
    for line in failed:
        print("station_process_bench: " + line, file=sys.stderr)
    return 1 if failed or not all(ok for ok, _ in goals) else 0


if __name__ == "__main__":
    sys.exit(main())
