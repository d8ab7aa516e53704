"""What ./test shows of ctest's output on a terminal (scripts/test-summary.awk).

ctest's lines, padded to the longest name as ctest pads them, with a parameterised test, a
failure, a time-out and a crash among passes: the terminal gets one line for each test that
did not pass and the summary, whatever the padding.
Usage: test_summary_test.py SUMMARY_AWK
"""
import re
import subprocess
import sys

PAD = 200


def line(n, total, number, name, result):
    return f"{n:3}/{total} Test #{number}: {name} ".ljust(PAD, ".") + result


def main():
    ctest = "\n".join([
        "Test project /tmp/build",
        "        Start 1: A.Passes",
        line(1, 5, 1, "A.Passes", "   Passed    0.01 sec"),
        line(2, 5, 2, "Codes/B.Param/Code5  # GetParam() = Code5", "   Passed    0.20 sec"),
        line(3, 5, 3, "C.Fails", "***Failed    0.03 sec"),
        "/src/c_test.cpp:10: Failure",
        "Expected equality of these values:",
        line(4, 5, 4, "D.Hangs", "***Timeout 600.01 sec"),
        line(5, 5, 5, "E.Crashes", "***Exception: SegFault  0.10 sec"),
        "",
        "40% tests passed, 3 tests failed out of 5",
        "",
        "Total Test time (real) = 600.40 sec",
        "",
        "The following tests FAILED:",
        "\t  3 - C.Fails (Failed)",
        "",
    ]) + "\n"
    # Bytes, not text: text mode would read each carriage return as a new line.
    shown = subprocess.run(["awk", "-f", sys.argv[1]], input=ctest.encode(), capture_output=True,
                           check=True).stdout.decode()
    # What stays on the screen: a progress line is wiped by the next one.
    screen = [re.sub(r".*\r\x1b\[K", "", row) for row in shown.split("\n")]
    screen = [row for row in screen if row]
    expected = [
        "FAILED  C.Fails  (Failed 0.03 sec)",
        "FAILED  D.Hangs  (Timeout 600.01 sec)",
        "FAILED  E.Crashes  (Exception: SegFault 0.10 sec)",
        "40% tests passed, 3 tests failed out of 5",
        "Total Test time (real) = 600.40 sec",
    ]
    if screen != expected:
        print("shown:", *screen, "expected:", *expected, sep="\n  ")
        return 1
    if max(len(row) for row in shown.split("\r")) > 100:
        print("a line wider than a terminal:", repr(shown))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
