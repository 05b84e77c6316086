#!/usr/bin/python3
"""How fast is a run over a network share, against the same calls made one file at a time?

Every run works over an sshfs mount of a tree served on this machine behind a proxy that adds a
round trip (tests/network/netbed), on a fresh copy of a generated tree that the mount has never
seen: a first run over an untagged tree, a second run over the same tree already tagged. Beside
morvane-analyse: the system-call floor (scan_bench --run floor: the same calls, one file at a
time, in C), a plain Python script (bench/plain_tag.py) and, at a 1 ms round trip, the window
(window_bench, offscreen).

usage: network_bench.py BUILD_DIR [--files N ...] [--rtt MS ...] [--rounds R] [--big-rounds R]
                        [--no-window] [--docs FILE] [--chart PNG]
       network_bench.py BUILD_DIR --chart PNG --table-from FILE   (the chart again, from the
                                                                   table written in FILE)

Figures per file: milliseconds of the whole process (median of the rounds), SFTP requests the
proxy carried and exchanges one after another ("turns": the client speaking after the server),
and the process's peak resident memory. --docs writes the table between the markers in FILE,
--chart draws it with gnuplot.
"""

import argparse
import glob
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BEGIN = "<!-- network-bench: begin -->"
END = "<!-- network-bench: end -->"
PROGRAMS = ["morvane-analyse", "floor (C)", "plain Python", "window offscreen"]
# morvane-analyse again, on a tree as players and rippers leave one (scan_bench --shape users):
# ID3v2 headers, a third already tagged, covers and upper-case .MP3 names beside the tracks.
USERS_TREE = "morvane-analyse, users' tree"


class Bed:
    """The share, held mounted while the object lives."""

    def __init__(self, build, served, mount, rtt_ms):
        self.counters = os.path.join(os.path.dirname(mount), "counters-%s" % rtt_ms)
        self.process = subprocess.Popen(
            [os.path.join(REPO, "tests/network/netbed"), "--proxy",
             os.path.join(build, "tests/network/latency_proxy"), "--rtt", str(rtt_ms),
             "--counters", self.counters, served, mount],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("netbed: ready proxy_pid="):
            self.process.wait()
            sys.exit("network_bench: the share could not be mounted (netbed exit status %d)"
                     % self.process.returncode)
        self.proxy_pid = int(line.split("=")[1])
        # The proxy writes its counters once as it starts, before the share can be mounted.
        self.written = self.read_counters().get("written", 0)

    def read_counters(self):
        values = {}
        try:
            with open(self.counters) as f:
                for line in f:
                    key, value = line.split()
                    values[key] = int(value)
        except (FileNotFoundError, ValueError):
            return {}
        return values

    def counts(self):
        """The proxy's counters now: asked for with SIGUSR1, read once they are written."""
        os.kill(self.proxy_pid, signal.SIGUSR1)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            values = self.read_counters()
            if values.get("written", 0) > self.written:
                self.written += 1
                return values
            time.sleep(0.005)
        sys.exit("network_bench: the proxy does not answer")

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def run_timed(argv, env, timeout):
    """Wall seconds and peak resident KiB of one process, its output kept for errors."""
    # The peak through GNU time: a child of this Python process would be charged for the pages
    # of Python it was forked from.
    peak_file = tempfile.NamedTemporaryFile(prefix="morvane-netbench-peak-")
    argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + argv
    start = time.monotonic()
    process = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    deadline = start + timeout
    while True:
        pid, status = os.waitpid(process.pid, os.WNOHANG)
        if pid == process.pid:
            break
        if time.monotonic() > deadline:
            process.kill()
            os.waitpid(process.pid, 0)
            return None, 0, "timed out after %.0f s" % timeout
        time.sleep(0.002)
    seconds = time.monotonic() - start
    output = process.stdout.read().decode(errors="replace")
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        return None, 0, "exit status %d: %s" % (process.returncode, output[-500:])
    return seconds, int(peak_file.read().split()[-1]), output


def check_tree(tree, files):
    """Every MP3 ends in a tag: what a first run must leave."""
    count = 0
    for folder, _, names in os.walk(tree):
        for name in names:
            if name.endswith(".mp3"):
                count += 1
                with open(os.path.join(folder, name), "rb") as f:
                    f.seek(-128, os.SEEK_END)
                    if f.read(3) != b"TAG":
                        return "no tag at the end of " + os.path.join(folder, name)
    return None if count == files else "%d MP3 files, expected %d" % (count, files)


def journal_lines(path):
    with open(path, "rb") as f:
        return f.read().count(b"\r\n")


class Bench:
    def __init__(self, options):
        self.options = options
        self.build = os.path.abspath(options.build)
        self.work = tempfile.mkdtemp(prefix="morvane-netbench-", dir=options.store)
        self.served = os.path.join(self.work, "served")
        self.mount = os.path.join(self.work, "mount")
        self.home = os.path.join(self.work, "home")
        for d in (self.served, self.mount, self.home):
            os.mkdir(d)
        self.env = dict(os.environ)
        # morvane-analyse keeps its journal in the home the user database gives: one of ours.
        wrapper = (glob.glob("/usr/lib/*/libnss_wrapper.so") + [""])[0]
        if not wrapper:
            sys.exit("network_bench: libnss_wrapper.so missing (scripts/install-deps)")
        with open(os.path.join(self.work, "passwd"), "w") as f:
            f.write("bench:x:%d:%d:bench:%s:/bin/sh\n" % (os.getuid(), os.getgid(), self.home))
        with open(os.path.join(self.work, "group"), "w") as f:
            f.write("bench:x:%d:\n" % os.getgid())
        self.analyse_env = dict(self.env, LD_PRELOAD=wrapper,
                                NSS_WRAPPER_PASSWD=os.path.join(self.work, "passwd"),
                                NSS_WRAPPER_GROUP=os.path.join(self.work, "group"))
        runtime = os.path.join(self.work, "runtime")
        os.mkdir(runtime, 0o700)
        self.window_env = dict(self.env, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime)
        self.journal = os.path.join(self.work, "journal.txt")
        self.copies = 0
        self.results = {}  # (files, rtt, program, run) -> list of (ms/file, req/file, turns/file, kB)

    def command(self, program, tree):
        scan_bench = os.path.join(self.build, "bench/scan_bench")
        if program in ("morvane-analyse", USERS_TREE):
            return [os.path.join(self.build, "app/morvane-analyse"), tree], self.analyse_env
        if program == "floor (C)":
            return [scan_bench, "--run", "floor", tree, self.journal], self.env
        if program == "plain Python":
            return ["/usr/bin/python3", os.path.join(REPO, "bench/plain_tag.py"), tree,
                    self.journal], self.env
        return [os.path.join(self.build, "bench/window_bench"), tree, self.journal], self.window_env

    def journal_of(self, program):
        if program in ("morvane-analyse", USERS_TREE):
            return os.path.join(self.home, "id3journal.txt")
        return self.journal

    def generate(self, files, shape="plain"):
        untagged = os.path.join(self.work, "untagged-%s-%d" % (shape, files))
        subprocess.run([os.path.join(self.build, "bench/scan_bench"), "--generate", untagged,
                        "--files", str(files), "--shape", shape], check=True,
                       stdout=subprocess.DEVNULL)
        # The second run's tree: the first tree as a local run of Morvane leaves it.
        tagged = os.path.join(self.work, "tagged-%s-%d" % (shape, files))
        shutil.copytree(untagged, tagged, symlinks=True)
        seconds, _, output = run_timed([os.path.join(self.build, "app/morvane-analyse"), tagged],
                                       self.analyse_env, 600)
        if seconds is None:
            sys.exit("network_bench: tagging the second run's tree: " + output)
        return {"first": untagged, "second": tagged}

    def one_run(self, bed, files, rtt, program, run, master):
        # A name the mount has never seen: nothing of it is in sshfs's caches.
        self.copies += 1
        name = "run-%d" % self.copies
        shutil.copytree(master, os.path.join(self.served, name), symlinks=True)
        argv, env = self.command(program, os.path.join(self.mount, name))
        before = bed.counts()
        seconds, peak_kb, output = run_timed(argv, env, 60 + files * 0.05)
        after = bed.counts()
        wrong = None
        if seconds is None:
            wrong = output
        elif journal_lines(self.journal_of(program)) != files + 1:
            wrong = "the journal does not hold one line per MP3 file"
        elif run == "first":
            wrong = check_tree(os.path.join(self.served, name), files)
        shutil.rmtree(os.path.join(self.served, name))
        if wrong:
            sys.exit("network_bench: %s, %d files, %s ms, %s run: %s"
                     % (program, files, rtt, run, wrong))
        figures = (seconds * 1000 / files, (after["requests"] - before["requests"]) / files,
                   (after["turns"] - before["turns"]) / files, peak_kb)
        self.results.setdefault((files, rtt, program, run), []).append(figures)
        print("  %-16s %-6s %8.3f ms/file %6.2f requests/file %6.2f turns/file %7.1f MB"
              % (program, run, figures[0], figures[1], figures[2], peak_kb / 1024), flush=True)

    def run(self):
        options = self.options
        print("network_bench: under %s; load average before: %s"
              % (self.work, open("/proc/loadavg").read().split(" ", 3)[:3]), flush=True)
        for files in options.files:
            masters = {"plain": self.generate(files)}
            # The users' tree where the targets are set: a thousand files at a 1 ms round trip.
            if files == 1000 and 1 in options.rtt:
                masters["users"] = self.generate(files, "users")
            rounds = options.big_rounds if files >= 10000 else options.rounds
            for rtt in options.rtt:
                programs = PROGRAMS[:3]
                if rtt == 1 and not options.no_window:
                    programs = PROGRAMS[:]
                if rtt == 1 and "users" in masters:
                    programs.append(USERS_TREE)
                bed = Bed(self.build, self.served, self.mount, rtt)
                try:
                    for r in range(rounds):
                        print("%d files, %s ms round trip, round %d:" % (files, rtt, r + 1),
                              flush=True)
                        # Each round starts with another program: none always goes first.
                        for k in range(len(programs)):
                            program = programs[(k + r) % len(programs)]
                            shape = "users" if program == USERS_TREE else "plain"
                            for run in ("first", "second"):
                                self.one_run(bed, files, rtt, program, run, masters[shape][run])
                finally:
                    bed.close()
            for trees in masters.values():
                for master in trees.values():
                    shutil.rmtree(master)
        print("load average after: %s" % open("/proc/loadavg").read().split(" ", 3)[:3])

    def rows(self):
        rows = []
        for (files, rtt, program, run), figures in sorted(
                self.results.items(), key=lambda kv: (kv[0][0], kv[0][1], (PROGRAMS + [
                    USERS_TREE]).index(kv[0][2]), kv[0][3])):
            rows.append((files, rtt, program, run, len(figures),
                         statistics.median(f[0] for f in figures),
                         statistics.median(f[1] for f in figures),
                         statistics.median(f[2] for f in figures),
                         max(f[3] for f in figures) / 1024))
        return rows

    def table(self):
        lines = ["| files | round trip | program | run | rounds | ms per file | requests per file "
                 "| turns per file | peak memory |",
                 "|---:|---:|---|---|---:|---:|---:|---:|---:|"]
        for files, rtt, program, run, rounds, ms, requests, turns, mb in self.rows():
            lines.append("| %s | %s ms | %s | %s | %d | %.2f | %.2f | %.2f | %.1f MB |"
                         % (f"{files:,}", rtt, program, run, rounds, ms, requests, turns, mb))
        # The window beside morvane-analyse where both ran.
        ratios = []
        for (files, rtt, program, run), figures in sorted(self.results.items()):
            other = self.results.get((files, rtt, "morvane-analyse", run))
            if program == "window offscreen" and other:
                ratio = statistics.median(f[0] for f in figures) / statistics.median(
                    f[0] for f in other)
                ratios.append("window offscreen / morvane-analyse, %s files, %s ms, %s run: "
                              "%.2f" % (f"{files:,}", rtt, run, ratio))
        return "\n".join(lines) + "\n" + "".join("\n" + r + "  " for r in ratios).rstrip() + "\n"

    def chart(self, png):
        data = os.path.join(self.work, "chart.dat")
        series = []
        with open(data, "w") as f:
            for size, files in enumerate(self.options.files):
                for colour, program in enumerate(PROGRAMS[:3]):
                    for run in ("first", "second"):
                        points = [(rtt, statistics.median(x[0] for x in self.results[key]))
                                  for rtt in self.options.rtt
                                  for key in [(files, rtt, program, run)] if key in self.results]
                        if not points:
                            continue
                        # A colour a program, a dash pattern a tree size.
                        style = "lc %d dt %d pt %d" % (colour + 1, size + 1, colour + 1)
                        series.append((run, "%s, %s files" % (program, f"{files:,}"), style))
                        f.write("".join("%s %.4f\n" % p for p in points) + "\n\n")
        plots = {"first": [], "second": []}
        for index, (run, title, style) in enumerate(series):
            plots[run].append("'%s' index %d with linespoints %s title '%s'"
                              % (data, index, style, title))
        script = ["set terminal pngcairo size 1100,480 font 'DejaVu Sans,10'" if
                  subprocess.run(["gnuplot", "-e", "set terminal pngcairo"],
                                 capture_output=True).returncode == 0 else
                  "set terminal png size 1100,480",
                  "set output '%s'" % png, "set multiplot layout 1,2",
                  "set xlabel 'round trip (ms)'", "set ylabel 'ms per file'", "set grid",
                  "set key top left", "set yrange [0:*]"]
        for run in ("first", "second"):
            script.append("set title '%s run (%s tree) over sshfs'"
                          % (run, "untagged" if run == "first" else "tagged"))
            script.append("plot " + ", ".join(plots[run]))
        script.append("unset multiplot")
        subprocess.run(["gnuplot"], input="\n".join(script), text=True, check=True)

    def load_table(self, path):
        """The medians of a table this program wrote, as if just measured."""
        with open(path) as f:
            text = f.read().split(BEGIN, 1)[1].split(END, 1)[0]
        for line in text.splitlines():
            cells = [c.strip() for c in line.strip("|").split("|")]
            if len(cells) != 9 or not cells[0].replace(",", "").isdigit():
                continue
            files = int(cells[0].replace(",", ""))
            rtt = float(cells[1].split()[0])
            rtt = int(rtt) if rtt == int(rtt) else rtt
            figures = (float(cells[5]), float(cells[6]), float(cells[7]),
                       float(cells[8].split()[0]) * 1024)
            self.results[(files, rtt, cells[2], cells[3])] = [figures]
        self.options.files = sorted({key[0] for key in self.results})
        self.options.rtt = sorted({key[1] for key in self.results})

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


def write_docs(path, table):
    with open(path) as f:
        text = f.read()
    if BEGIN not in text or END not in text:
        sys.exit("network_bench: %s has no %s ... %s markers" % (path, BEGIN, END))
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    with open(path, "w") as f:
        f.write(head + BEGIN + "\n" + table + END + tail)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[2])
    parser.add_argument("build")
    parser.add_argument("--files", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--rtt", type=float, nargs="+", default=[0, 0.5, 1, 2])
    parser.add_argument("--rounds", type=int, default=3, help="rounds below 10,000 files")
    parser.add_argument("--big-rounds", type=int, default=1, help="rounds at 10,000 files or more")
    parser.add_argument("--no-window", action="store_true")
    parser.add_argument("--store", default="/dev/shm" if os.access("/dev/shm", os.W_OK) else None,
                        help="where the served trees lie (default /dev/shm)")
    parser.add_argument("--docs", help="markdown file whose marked section gets the table")
    parser.add_argument("--chart", help="PNG file for the chart (gnuplot)")
    parser.add_argument("--table-from", help="with --chart: draw the table in this file, run nothing")
    options = parser.parse_args()
    options.rtt = [int(r) if r == int(r) else r for r in options.rtt]
    bench = Bench(options)
    try:
        if options.table_from:
            bench.load_table(options.table_from)
            bench.chart(options.chart)
            return
        bench.run()
        table = bench.table()
        print("\n" + table)
        if options.docs:
            write_docs(options.docs, table)
        if options.chart:
            bench.chart(options.chart)
    finally:
        bench.close()


if __name__ == "__main__":
    main()
