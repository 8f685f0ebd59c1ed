#!/usr/bin/env python3
"""Time from a process's spawn to the first bytes of its first request, best of RUNS.

    first_request.py PORT RUNS COMMAND...
    first_request.py --exit RUNS COMMAND...

Listens on 127.0.0.1:PORT, then RUNS times: takes the clock, spawns COMMAND (which must
connect to that port), waits for the first bytes on the accepted connection, takes the clock
again, and kills the process by its pid. Prints the best and the median in milliseconds.
With --exit, times the spawn to the process's end instead (a command that stops at once
shows what loading the program costs).
"""
import os
import signal
import socket
import statistics
import subprocess
import sys
import time

LIMIT_SECONDS = 20


def one_run(listener, command):
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        listener.settimeout(LIMIT_SECONDS)
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(LIMIT_SECONDS)
            first = connection.recv(1)
            elapsed = time.perf_counter() - start
            if not first:
                sys.exit("the process closed its connection without a request")
    finally:
        if process.poll() is None:
            os.kill(process.pid, signal.SIGKILL)
        process.wait()
    return elapsed


def to_exit(command):
    start = time.perf_counter()
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=LIMIT_SECONDS, check=False)
    return time.perf_counter() - start


def report(times):
    print("%.1f %.1f" % (min(times) * 1000, statistics.median(times) * 1000))


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    if argv[1] == "--exit":
        report([to_exit(argv[3:]) for _ in range(int(argv[2]))])
        return
    port, runs, command = int(argv[1]), int(argv[2]), argv[3:]
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", port))
        listener.listen(8)
        times = [one_run(listener, command) for _ in range(runs)]
    report(times)


if __name__ == "__main__":
    main(sys.argv)
