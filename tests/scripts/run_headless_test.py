"""./run --headless ended with Ctrl-C: tirnak ends first and cleanly, then its X server.

The display the script would take first has its socket taken by a server the script cannot
see (one in another root or container shares the abstract socket but not the lock file): the
script must go on to the next.

The script runs from a tree of its own (scripts/ and build/bin/ in a temporary directory), so
that it writes nothing into the real build/run. Ctrl-C is a SIGINT to the script's whole
process group, as a terminal sends it.
Usage: run_headless_test.py SCRIPT BIN_DIR
"""
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time


def locks():
    return set(glob.glob("/tmp/.X*-lock"))


def first_unlocked_display():
    display = 99
    while os.path.exists(f"/tmp/.X{display}-lock") or os.path.exists(f"/tmp/.X11-unix/X{display}"):
        display += 1
    return display


def main():
    script, bin_dir = sys.argv[1], sys.argv[2]
    for tool in ("Xvfb", "xauth", "mcookie", "setsid"):
        if shutil.which(tool) is None:
            print(f"{tool} is not installed (scripts/deps.sh installs it)")
            return 1
    tree = tempfile.mkdtemp(prefix="qm_run_headless_")
    before = locks()
    run = None
    taken = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        display = first_unlocked_display()
        try:
            taken.bind(f"\0/tmp/.X11-unix/X{display}")
            taken.listen()
        except OSError as e:
            print(f"note: display :{display}'s socket could not be taken here ({e})")
        os.makedirs(os.path.join(tree, "scripts"))
        shutil.copy(script, os.path.join(tree, "scripts", "run-tirnak.sh"))
        os.makedirs(os.path.join(tree, "build", "bin"))
        for name in ("tirnak", "tirnak.cld", "tirnak.html"):
            os.symlink(os.path.join(bin_dir, name), os.path.join(tree, "build", "bin", name))
        shot = os.path.join(tree, "build", "run", "screenshot.png")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM")}
        run = subprocess.Popen([os.path.join(tree, "scripts", "run-tirnak.sh"), "--headless"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True, env=env)
        # The first screenshot (5 s after the start) shows the window is up on the server.
        deadline = time.monotonic() + 60
        while not os.path.exists(shot) and run.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(shot):
            run.kill()
            print("no screenshot came:", run.communicate()[0].decode(errors="replace"))
            return 1
        os.killpg(run.pid, signal.SIGINT)
        output = run.communicate(timeout=60)[0].decode(errors="replace")
        failures = []
        if run.returncode != 0:
            failures.append(f"exit status {run.returncode}")
        if "X11 connection broke" in output:
            failures.append("tirnak lost its display before it ended")
        left = locks() - before
        if left:
            failures.append(f"the X server is still there: {sorted(left)}")
        for failure in failures:
            print("FAILED:", failure)
        print("output:\n" + output)
        return 1 if failures else 0
    finally:
        if run is not None and run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.wait()
        # A server left behind is stopped here, whatever happened above.
        for lock in locks() - before:
            try:
                with open(lock) as f:
                    os.kill(int(f.read().strip()), signal.SIGTERM)
            except (OSError, ValueError):
                pass
        taken.close()
        shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
