#!/usr/bin/env python3
"""The fault campaign's runs: the real updater over a web address that breaks its downloads.

    campaign.py SYSTEM_DIR WWW_DIR VERSION FAULT_PORT RUNS SEED

SYSTEM_DIR/exe holds the updater and settings.ini, a settings file whose release web address
is the word WEB_ADDRESS; WWW_DIR is what tools/fault-server.py serves (VERSION/*.exe and
instalacao/*.zip), and the store holds the same bytes. Each run starts from the old program
files (WWW_DIR/../velhos/), draws a chain of faults, runs
`atualizador --executar VERSION ""` as a whole process and then checks that every program
file is whole, old or new, and that no partial file is left. Prints a markdown table and the
campaign's figures.
"""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

RUN_LIMIT_SECONDS = 180
MAX_RETRIES = 3
REQUEST = re.compile(r"REQUISICAO: GET (\S+) status=(\d+) bytes=(\d+) ms=\d+ tentativa=\d+(.*)")


def draw_chain(rng, over_limit, smallest, largest):
    """(faults per file, what, chain): one kind of fault for every file of the run."""
    kinds = [
        ("reset mid-body", lambda: "close/%d" % rng.randint(1024, smallest // 2)),
        ("500", lambda: "status/500"),
        ("502", lambda: "status/502"),
        ("503", lambda: "status/503"),
        ("429, Retry-After 1", lambda: "retryafter/1/status/429"),
        ("body shorter than its Content-Length",
         lambda: "length/%d" % (largest + rng.randint(1, 65536))),
    ]
    what, make = rng.choice(kinds)
    per_file = MAX_RETRIES + 1 if over_limit else rng.choice((1, 2))
    return per_file, what, "perfile/first/%d/%s" % (per_file, make())


def files_of(folder):
    return sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f)))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def reset_system(system, old):
    """The old program files, nothing else: no backup, no package, no log."""
    exe = os.path.join(system, "exe")
    keep = {"atualizador", "settings.ini", "atualizador.sequencia"}
    for name in os.listdir(system):
        if name != "exe":
            path = os.path.join(system, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    for name in os.listdir(exe):
        if name not in keep:
            path = os.path.join(exe, name)
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    for name in files_of(old):
        shutil.copyfile(os.path.join(old, name), os.path.join(exe, name))


def leftovers(system):
    """Partial downloads and download folders still under the system folder."""
    found = []
    for folder, folders, names in os.walk(system):
        for name in folders + names:
            if name.endswith(".part") or name == ".atualizando":
                found.append(os.path.join(folder, name))
    return found


def run_updater(exe, version):
    process = subprocess.Popen(["./atualizador", "--executar",
                                version, ""], cwd=exe, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        out, err = process.communicate(timeout=RUN_LIMIT_SECONDS)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        err += b"\n(killed after %d s)" % RUN_LIMIT_SECONDS
    return process.returncode, out.decode(errors="replace"), err.decode(errors="replace")


def requests_of(log_text, web):
    """{file name: [(status, bytes, failed)]} of the downloads from the web address."""
    found = {}
    for line in log_text.splitlines():
        match = REQUEST.search(line)
        if not match or not match.group(1).startswith(web):
            continue
        name = match.group(1).rsplit("/", 1)[-1]
        status, size = int(match.group(2)), int(match.group(3))
        failed = "falha=" in match.group(4) or status not in (200, 206)
        found.setdefault(name, []).append((status, size, failed))
    return found


def main(argv):
    if len(argv) != 7:
        sys.exit(__doc__)
    system, www, version, port, runs, seed = argv[1], argv[2], argv[3], int(argv[4]), \
        int(argv[5]), int(argv[6])
    exe = os.path.join(system, "exe")
    old = os.path.join(os.path.dirname(www.rstrip("/")), "velhos")
    new_dir = os.path.join(www, version)
    programs = files_of(new_dir)
    served = {name: os.path.getsize(os.path.join(new_dir, name)) for name in programs}
    for name in files_of(os.path.join(www, "instalacao")):
        served[name] = os.path.getsize(os.path.join(www, "instalacao", name))
    smallest, largest = min(served.values()), max(served.values())
    template = read(os.path.join(exe, "settings.ini")).decode()
    rng = random.Random(seed)
    over = [rng.random() < 1 / 6 for _ in range(runs)]
    if runs >= 2 and not any(over):
        over[rng.randrange(runs)] = True

    rows, totals = [], {"runs": 0, "faults": 0, "completed": 0, "lost": 0, "left": 0,
                        "refetched": 0, "unexpected": 0}
    for run in range(runs):
        per_file, what, chain = draw_chain(rng, over[run], smallest, largest)
        web = "https://localhost:%d/tag/s%dr%d/%s" % (port, seed, run, chain)
        reset_system(system, old)
        with open(os.path.join(exe, "atualizador.ini"), "w") as f:
            f.write(template.replace("WEB_ADDRESS", web))
        started = time.monotonic()
        status, out, err = run_updater(exe, version)
        seconds = time.monotonic() - started
        completed = status == 0 and "Arquivos atualizados com sucesso!" in err

        lost = 0
        new_count = 0
        for name in programs:
            path = os.path.join(exe, name)
            content = read(path) if os.path.isfile(path) else None
            if content == read(os.path.join(new_dir, name)):
                new_count += 1
            elif content != read(os.path.join(old, name)):
                lost += 1
                print("run %d: %s is %s" % (run, name, "missing" if content is None
                                            else "neither old nor new"), file=sys.stderr)
        left = leftovers(system)
        for path in left:
            print("run %d: left behind: %s" % (run, path), file=sys.stderr)
        log_path = os.path.join(exe, "atualizador.log")
        log_text = read(log_path).decode(errors="replace") if os.path.exists(log_path) else ""
        faults = refetched = 0
        for name, tries in requests_of(log_text, web).items():
            faults += min(per_file, len(tries))
            refetched += max(0, sum(size for _, size, _ in tries) - served.get(name, 0))
        expected = per_file <= MAX_RETRIES
        if completed != expected or (completed and new_count != len(programs)):
            totals["unexpected"] += 1
            print("run %d (%s): exit %d, %d of %d files new\n%s" % (
                run, chain, status, new_count, len(programs), err.strip()), file=sys.stderr)
        totals["runs"] += 1
        totals["faults"] += faults
        totals["completed"] += completed
        totals["lost"] += lost
        totals["left"] += len(left)
        totals["refetched"] += refetched
        rows.append("| %3d | %-38s | %8d | %6d | %-9s | %3d | %4d | %9d | %6.1f |" % (
            run, what, per_file, faults, "completed" if completed else "failed", new_count,
            lost + len(left), refetched, seconds))

    print("Fault campaign: `atualizador --executar %s \"\"` over tools/fault-server.py, "
          "%d program files and 3 packages, seed %d (FAULTS_SEED=%d repeats it)"
          % (version, len(programs), seed, seed))
    print("| run | fault                                  | per file | faults | run       "
          "| new | lost | refetched |      s |")
    print("|-----|----------------------------------------|----------|--------|-----------"
          "|-----|------|-----------|--------|")
    for row in rows:
        print(row)
    print("runs: %d, injected faults: %d, runs completed: %d, files lost or partial: %d, "
          "bytes re-fetched: %d, runs against expectation: %d"
          % (totals["runs"], totals["faults"], totals["completed"], totals["lost"] + totals["left"],
             totals["refetched"], totals["unexpected"]))
    print("fault campaign files lost: %d (goal 0; %d runs, %d faults, %d completed, seed %d)"
          % (totals["lost"] + totals["left"], totals["runs"], totals["faults"],
             totals["completed"], seed))
    return 1 if totals["unexpected"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
