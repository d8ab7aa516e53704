#!/usr/bin/env python3
"""What the built programs cost while they run: wake-ups a second and CPU.

Runs each case headless for a window (60 s by default) and prints, per process,
wake-ups a second (voluntary context switches of all its threads) and CPU as a
percentage of one core. Long-running programs (tirnak, evmsim) are watched from
/proc over a window that starts after they settle; morstel is measured over its
whole life from its resource usage when it exits.

  tools/bench/idle_bench.py [--bin build/bin] [--seconds 60] [--threads] [CASE...]

Cases (all when none is named):
  tirnak-sim     tirnak booting and then streaming from the built-in simulated board
  tirnak-pty     tirnak on a pseudo-terminal served by evmsim (both are measured)
  tirnak-audio   tirnak on the simulated board's sound card input (sim:signal=audio), from a
                 sound server of its own (PulseAudio with a null sink, started for the case)
  station-sim    quenmark capture on the built-in simulated board, writing its day's files
  station-pty    quenmark capture on a pseudo-terminal served by evmsim (both measured)
  station-audio  quenmark capture on sim:signal=audio, from the same kind of sound server
  morstel-sim    morstel loading tirnak.cld again and again into the simulated board
  morstel-pty    morstel loading tirnak.cld and then a long file over a pseudo-terminal to
                 evmsim, which takes the bytes at its line rate (19200 bit/s), so that
                 most of the run waits for a slow link

Goals: tirnak and evmsim at most 50 wake-ups/s and 0.3 % of a core; the station
(quenmark capture, the program that runs for months) at most 20 wake-ups/s and 0.2 %;
morstel at most 2 % of a core.
"""

import argparse
import contextlib
import glob
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SETTLE_SECONDS = 5.0  # boot, first notifications and the window's first paint
# Sample bytes a second at the start-up scan width: 100 complex samples of two 4-byte words.
STREAM_BYTES_PER_SECOND = 800
MORSTEL_FILES = 10  # files a run of morstel takes at most
PTY_FAR_END_BYTES_PER_SECOND = 1920  # evmsim takes the host's bytes at 19200 bit/s
PTY_BUFFERED_BYTES = 25000  # [bytes] the terminal's and evmsim's buffers, about
GOALS = {"tirnak": (50.0, 0.3), "evmsim": (50.0, 0.3), "station": (20.0, 0.2),
         "morstel": (None, 2.0)}
# The station's raw log: 100 complex samples a second of two 3-byte words.
LOG_BYTES_PER_SECOND = 600


def ticks_per_second():
    return os.sysconf("SC_CLK_TCK")


def cpu_seconds(stat_path):
    """utime + stime [s] from a /proc stat file (a process's counts every thread, dead ones too)."""
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / ticks_per_second()


class Sample:
    """CPU time [s] and voluntary context switches of a whole process, and of each of its
    threads (by thread id: name, switches, CPU seconds), from /proc."""

    def __init__(self, pid):
        self.cpu = cpu_seconds(f"/proc/{pid}/stat")
        self.switches = 0
        self.threads = {}
        for task in glob.glob(f"/proc/{pid}/task/*"):
            try:
                with open(os.path.join(task, "comm")) as f:
                    name = f.read().strip()
                switches = 0
                with open(os.path.join(task, "status")) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches = int(line.split()[1])
                # The scheduler's own count [ns] is finer than the stat file's ticks.
                with open(os.path.join(task, "schedstat")) as f:
                    cpu = int(f.read().split()[0]) / 1e9
                self.threads[os.path.basename(task)] = (name, switches, cpu)
                self.switches += switches
            except (FileNotFoundError, ProcessLookupError):
                pass  # a thread that ended meanwhile
        with open(f"/proc/{pid}/io") as f:
            io = dict(line.split(": ") for line in f.read().splitlines())
        self.read_bytes = int(io["rchar"])
        self.time = time.monotonic()


SHOW_THREADS = False  # --threads: each thread's share under its process's line


def report_threads(first, last):
    """Wake-ups a second and CPU of each thread that lived through the window."""
    if not SHOW_THREADS:
        return
    seconds = last.time - first.time
    for tid, (name, switches, cpu) in sorted(last.threads.items(), key=lambda kv: int(kv[0])):
        if tid not in first.threads:
            print(f"    thread {tid:>7s} {name:16s} (started in the window)")
            continue
        _, switches0, cpu0 = first.threads[tid]
        print(f"    thread {tid:>7s} {name:16s} {(switches - switches0) / seconds:9.1f} wake-ups/s "
              f"{100.0 * (cpu - cpu0) / seconds:7.3f} % CPU")


def report(name, seconds, cpu, switches, note=""):
    wakeups = switches / seconds
    percent = 100.0 * cpu / seconds
    max_wakeups, max_percent = GOALS[name.split()[0]]
    ok = (max_wakeups is None or wakeups <= max_wakeups) and percent <= max_percent
    goal = ("" if max_wakeups is None else f"<= {max_wakeups:g}/s, ") + f"<= {max_percent:g} %"
    print(f"{name:24s} {seconds:6.1f} s {wakeups:9.1f} wake-ups/s {percent:7.3f} % CPU"
          f"   goal {goal}: {'met' if ok else 'NOT MET'}{note}", flush=True)
    return ok


def report_window(name, first, last, note=""):
    """report() over the window between two Samples of one process, then its threads."""
    ok = report(name, last.time - first.time, last.cpu - first.cpu,
                last.switches - first.switches, note)
    report_threads(first, last)
    return ok


def program_dir(bin_dir, ini):
    """A directory of its own for tirnak, with a tirnak.ini beside it."""
    d = tempfile.mkdtemp(prefix="idle_bench_")
    for name in ("tirnak", "tirnak.cld", "tirnak.html"):
        source = os.path.join(bin_dir, name)
        if os.path.exists(source):
            shutil.copy2(source, d)
    with open(os.path.join(d, "tirnak.ini"), "w") as f:
        f.write(ini)
    return d


def headless_env(**extra):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for key in [k for k in env if k.startswith("QUENMARK_COM")]:
        del env[key]
    env.update(extra)
    return env


def start_evmsim(bin_dir, options=""):
    args = [os.path.join(bin_dir, "evmsim")] + ([options] if options else [])
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    path = proc.stdout.readline().strip() if ready else ""
    if not path.startswith("/dev/"):
        proc.kill()
        sys.exit("idle_bench: evmsim printed no terminal path")
    return proc, path


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def watch(procs, seconds):
    """Samples each (name, process) after settling and again a window later."""
    time.sleep(SETTLE_SECONDS)
    for name, proc in procs:
        if proc.poll() is not None:
            sys.exit(f"idle_bench: {name} ended early (exit {proc.returncode})")
    first = [Sample(p.pid) for _, p in procs]
    time.sleep(seconds)
    last = [Sample(p.pid) for _, p in procs]
    return list(zip(first, last))


def case_tirnak_sim(bin_dir, seconds):
    d = program_dir(bin_dir, "[tirnak]\ncomport=COM1\nztkboot=TRUE\ngain=0\n[ports]\nCOM1=sim\n")
    tirnak = subprocess.Popen([os.path.join(d, "tirnak")], env=headless_env(), cwd=d,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        ((a, b),) = watch([("tirnak", tirnak)], seconds)
        return report_window("tirnak on sim", a, b)
    finally:
        stop(tirnak)
        shutil.rmtree(d, ignore_errors=True)


def case_tirnak_pty(bin_dir, seconds):
    evmsim, path = start_evmsim(bin_dir)
    d = program_dir(bin_dir, "[tirnak]\ncomport=COM1\nztkboot=FALSE\ngain=0\n")
    tirnak = subprocess.Popen([os.path.join(d, "tirnak")], env=headless_env(QUENMARK_COM1=path),
                              cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        (t0, t1), (e0, e1) = watch([("tirnak", tirnak), ("evmsim", evmsim)], seconds)
        span = t1.time - t0.time
        # A stream that stopped would look cheap: the window must have read the samples.
        got = t1.read_bytes - t0.read_bytes
        live = got >= 0.9 * STREAM_BYTES_PER_SECOND * span
        note = f"   ({got / span:.0f} bytes/s read{'' if live else ': THE STREAM IS NOT LIVE'})"
        ok = report_window("tirnak on a pty", t0, t1, note)
        ok &= report_window("evmsim serving tirnak", e0, e1)
        return ok and live
    finally:
        stop(tirnak)
        stop(evmsim)
        shutil.rmtree(d, ignore_errors=True)


@contextlib.contextmanager
def sound_server():
    """A PulseAudio daemon of its own with a null sink; yields the environment that makes a
    program record the sink's monitor through ALSA's pulse plugin."""
    if not shutil.which("pulseaudio"):
        sys.exit("idle_bench: the audio cases need pulseaudio (scripts/deps.sh lists it)")
    d = tempfile.mkdtemp(prefix="idle_bench_pulse_")
    for sub in ("home", "runtime"):
        os.makedirs(os.path.join(d, sub), mode=0o700)
    socket_path = os.path.join(d, "native")
    alsa = os.path.join(d, "asound.conf")
    with open(alsa, "w") as f:
        f.write("pcm.pulse { type pulse }\nctl.pulse { type pulse }\n"
                "pcm.!default { type pulse }\nctl.!default { type pulse }\n")
    env = dict(os.environ, HOME=os.path.join(d, "home"), XDG_RUNTIME_DIR=os.path.join(d, "runtime"),
               XDG_CONFIG_HOME=os.path.join(d, "home", ".config"))
    daemon = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=-1",
         "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr",
         "-L", f"module-native-protocol-unix auth-anonymous=1 socket={socket_path}",
         "-L", "module-null-sink sink_name=idle_bench format=float32le channels=2 rate=48000"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(socket_path):
            if daemon.poll() is not None or time.monotonic() > deadline:
                sys.exit("idle_bench: the sound server did not start")
            time.sleep(0.05)
        yield {"PULSE_SERVER": "unix:" + socket_path, "PULSE_SOURCE": "idle_bench.monitor",
               "ALSA_CONFIG_PATH": alsa}
    finally:
        stop(daemon)
        shutil.rmtree(d, ignore_errors=True)


def case_tirnak_audio(bin_dir, seconds):
    with sound_server() as audio:
        d = program_dir(bin_dir, "[tirnak]\ncomport=COM1\nztkboot=TRUE\ngain=0\n[ports]\n"
                                 "COM1=sim:signal=audio\n")
        tirnak = subprocess.Popen([os.path.join(d, "tirnak")], env=headless_env(**audio), cwd=d,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            ((a, b),) = watch([("tirnak", tirnak)], seconds)
            return report_window("tirnak on sim audio", a, b)
        finally:
            stop(tirnak)
            shutil.rmtree(d, ignore_errors=True)


def log_bytes(out_dir):
    return sum(os.path.getsize(p) for p in glob.glob(os.path.join(out_dir, "*", "*.log")))


def run_station(bin_dir, name, port_args, env, seconds, others=()):
    """quenmark capture with these port arguments, watched with `others` (name, process);
    the raw log it writes must grow at the stream's rate."""
    out = tempfile.mkdtemp(prefix="idle_bench_station_")
    station = subprocess.Popen([os.path.join(bin_dir, "quenmark"), "capture", "--output", out]
                               + port_args, env=env, cwd=out,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(SETTLE_SECONDS)
        before = log_bytes(out)
        samples = watch([("station", station)] + list(others), seconds - 0.0)
        (s0, s1) = samples[0]
        span = s1.time - s0.time
        got = log_bytes(out) - before
        live = got >= 0.9 * LOG_BYTES_PER_SECOND * (span + SETTLE_SECONDS)
        note = f"   ({got / (span + SETTLE_SECONDS):.0f} log bytes/s" + \
               ("" if live else ": THE STREAM IS NOT LIVE") + ")"
        ok = report_window(name, s0, s1, note)
        for (other, _), (o0, o1) in zip(others, samples[1:]):
            ok &= report_window(other, o0, o1)
        return ok and live
    finally:
        stop(station)
        shutil.rmtree(out, ignore_errors=True)


def case_station_sim(bin_dir, seconds):
    return run_station(bin_dir, "station on sim", ["--port", "sim"], headless_env(), seconds)


def case_station_pty(bin_dir, seconds):
    evmsim, path = start_evmsim(bin_dir)
    try:
        return run_station(bin_dir, "station on a pty", ["--port", path, "--boot", "FALSE"],
                           headless_env(), seconds, [("evmsim serving the station", evmsim)])
    finally:
        stop(evmsim)


def case_station_audio(bin_dir, seconds):
    with sound_server() as audio:
        return run_station(bin_dir, "station on sim audio", ["--port", "sim:signal=audio"],
                           headless_env(**audio), seconds)


def morstel_once(bin_dir, files, env):
    """One morstel run: (seconds, CPU seconds, voluntary switches, loads OK, loads tried)."""
    start = time.monotonic()
    proc = subprocess.Popen([os.path.join(bin_dir, "morstel")] + files, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    out = proc.stdout.read()
    # wait4 gives the finished child's resource usage, every thread counted.
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    loaded = out.count("Loaded OK")
    if proc.returncode != 0 or loaded != len(files):
        print(out[-2000:], file=sys.stderr)
    return (time.monotonic() - start, usage.ru_utime + usage.ru_stime, usage.ru_nvcsw, loaded,
            len(files))


def report_morstel(name, runs):
    seconds, cpu, switches, loaded, tried = (sum(r[i] for r in runs) for i in range(5))
    note = f"   ({len(runs)} runs, {loaded} of {tried} loads OK"
    note += ")" if loaded == tried else "): THE LOAD FAILED"
    return report(name, seconds, cpu, switches, note) and loaded == tried


def case_morstel_sim(bin_dir, seconds):
    cld = os.path.join(bin_dir, "tirnak.cld")
    runs = []
    while sum(r[0] for r in runs) < seconds:
        runs.append(morstel_once(bin_dir, [cld] * MORSTEL_FILES,
                                 headless_env(QUENMARK_COM1="sim")))
    return report_morstel("morstel on sim", runs)


def filler_file(bin_dir, d, seconds):
    """A load file that keeps a 1920-bytes/s link busy for about `seconds` beyond the
    terminal's buffers: one word repeated (a repeat block goes over the line in full)."""
    words = min(int(seconds * PTY_FAR_END_BYTES_PER_SECOND + PTY_BUFFERED_BYTES) // 3, 65535)
    description = os.path.join(d, "filler.txt")
    with open(description, "w") as f:
        f.write(f"start 0000\nsection filler X 0000 repeat {words}\n5A5A5A\n")
    cld = os.path.join(d, "filler.cld")
    subprocess.run([os.path.join(bin_dir, "mkcld"), description, cld], check=True)
    return cld


def case_morstel_pty(bin_dir, seconds):
    d = tempfile.mkdtemp(prefix="idle_bench_")
    try:
        files = [os.path.join(bin_dir, "tirnak.cld"), filler_file(bin_dir, d, seconds)]
        evmsim, path = start_evmsim(bin_dir)
        try:
            runs = [morstel_once(bin_dir, files, headless_env(QUENMARK_COM1=path))]
        finally:
            stop(evmsim)
        return report_morstel("morstel on a pty", runs)
    finally:
        shutil.rmtree(d, ignore_errors=True)


CASES = {
    "tirnak-sim": case_tirnak_sim,
    "tirnak-pty": case_tirnak_pty,
    "tirnak-audio": case_tirnak_audio,
    "station-sim": case_station_sim,
    "station-pty": case_station_pty,
    "station-audio": case_station_audio,
    "morstel-sim": case_morstel_sim,
    "morstel-pty": case_morstel_pty,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../../build/bin"))
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--threads", action="store_true",
                        help="also show each thread's wake-ups and CPU")
    parser.add_argument("cases", nargs="*", metavar="CASE", help=", ".join(CASES))
    args = parser.parse_args()
    unknown = [c for c in args.cases if c not in CASES]
    if unknown:
        parser.error("unknown case " + ", ".join(unknown))
    bin_dir = os.path.abspath(args.bin)
    global SHOW_THREADS
    SHOW_THREADS = args.threads
    ok = True
    for name in args.cases or list(CASES):
        ok &= CASES[name](bin_dir, args.seconds)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
