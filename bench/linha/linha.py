#!/usr/bin/python3
"""An emulated line between two network namespaces, packet by packet, as `tc netem delay
rate loss` on both ends would make it (this machine's kernel has no netem).

    linha.py NEAR_NS FAR_NS PROFILE_FILE

PROFILE_FILE holds "RTT_MS RATE_MBIT LOSS_PERCENT" (RATE_MBIT 0: no limit); it is read at
the start and again on SIGHUP, so one line serves several profiles.

Creates one TUN interface in each namespace (lnear, 10.77.0.1 in NEAR_NS; lfar, 10.77.0.2 in
FAR_NS, a point-to-point link between them) and carries every IP packet across: each way,
the packet waits for the line to be free, takes its size over RATE_MBIT to go out, then
RTT_MS / 2 to arrive; LOSS_PERCENT of the packets are lost each way, and a packet that finds
1000 others waiting is dropped (netem's default queue). Prints "ready" once both ends are
up; runs until ended (SIGTERM), when the interfaces go with it. Standard library only.
"""
import collections
import fcntl
import heapq
import os
import random
import select
import signal
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
QUEUE_LIMIT = 1000
NEAR, FAR = "10.77.0.1", "10.77.0.2"


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def ip(*args):
    subprocess.run(["ip", *args], check=True)


def bring_up(name, namespace, address, peer):
    ip("link", "set", name, "netns", namespace)
    ip("-n", namespace, "link", "set", "lo", "up")
    ip("-n", namespace, "addr", "add", address, "peer", peer, "dev", name)
    ip("-n", namespace, "link", "set", name, "mtu", "1500", "up")


class Way:
    """One direction of the line."""

    def __init__(self, target):
        self.target = target
        self.delay, self.rate, self.loss = 0.0, 0.0, 0.0
        self.free_at = 0.0
        self.departures = collections.deque()  # of the packets still waiting to go out
        self.arrivals = []  # heap of (time, order, packet)
        self.order = 0

    def take(self, packet, now):
        while self.departures and self.departures[0] <= now:
            self.departures.popleft()
        if random.random() < self.loss or len(self.departures) >= QUEUE_LIMIT:
            return
        serialization = len(packet) * 8 / self.rate if self.rate else 0.0
        self.free_at = max(now, self.free_at) + serialization
        self.departures.append(self.free_at)
        self.order += 1
        heapq.heappush(self.arrivals, (self.free_at + self.delay, self.order, packet))

    def deliver(self, now):
        while self.arrivals and self.arrivals[0][0] <= now:
            packet = heapq.heappop(self.arrivals)[2]
            try:
                os.write(self.target, packet)
            except BlockingIOError:
                pass  # the far end's queue is full: lost, as on a real line

    def next_arrival(self):
        return self.arrivals[0][0] if self.arrivals else None


def read_profile(path, ways):
    with open(path, encoding="ascii") as profile:
        rtt_ms, rate_mbit, loss_percent = (float(v) for v in profile.read().split())
    for way in ways:
        way.delay, way.rate, way.loss = rtt_ms / 2000.0, rate_mbit * 1e6, loss_percent / 100.0


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    near_ns, far_ns, profile = argv[1], argv[2], argv[3]
    near, far = open_tun("lnear"), open_tun("lfar")
    bring_up("lnear", near_ns, NEAR, FAR)
    bring_up("lfar", far_ns, FAR, NEAR)
    ways = {near: Way(far), far: Way(near)}
    read_profile(profile, ways.values())
    signal.signal(signal.SIGHUP, lambda *_: read_profile(profile, ways.values()))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("ready", flush=True)
    while True:
        now = time.monotonic()
        due = [t for t in (w.next_arrival() for w in ways.values()) if t is not None]
        wait = max(0.0, min(due) - now) if due else 1.0
        try:
            readable, _, _ = select.select(list(ways), [], [], wait)
        except InterruptedError:
            continue
        now = time.monotonic()
        for fd in readable:
            for _ in range(64):
                try:
                    packet = os.read(fd, 65536)
                except BlockingIOError:
                    break
                ways[fd].take(packet, now)
        for way in ways.values():
            way.deliver(time.monotonic())


if __name__ == "__main__":
    main(sys.argv)
