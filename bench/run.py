"""Runs every benchmark on the same bodies and prints the tables (Markdown), then the targets.
Started by ./dev bench, which builds, installs the peers and sets Wine's environment:
    python3 bench/run.py BUILD_DIR RELEASE_BIN WINE NODE_DIR GO_PEER GO_PEER_FOR_WINDOWS

The programs run in rounds: each program once per round, one after the other, so that a slow
spell of the shared machine falls on all of them alike. Each ratio is taken within one round;
the table gives the median of the rounds and their range. The single-thread rounds run pinned:
the programs under Wine and the prefix's wineserver on one processor, the native programs on
another; a second, shorter set of rounds runs unpinned. Everything printed is also written to
BUILD_DIR/bench/last-run.md."""
import datetime
import os
import platform
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inputs  # noqa: E402

MAIN = "UploadFile on a new object, creation included (ours, main)"
FLOOR = "floor: body copied into a warm buffer + new file created, written, closed"
TRIVIAL_FLOOR = "floor + trivial COM object created and released"
UNDER_WINE = "(Windows build, under Wine)"
ROUNDS = 5
UNPINNED_ROUNDS = 3
GOGC = "100"  # Go's collector at a fixed setting, whatever the environment says
BUDGET_MS = 300  # per figure and round
PAGE_RUNS = 10


def results(lines):
    rows = []
    for line in lines.splitlines():
        parts = line.split("\t")
        if parts[0] == "RESULT" and len(parts) >= 7:
            median = None if parts[3] == "-" else float(parts[3])
            p99 = None if parts[4] == "-" else float(parts[4])
            rows.append(dict(input=parts[1], figure=parts[2], median=median, p99=p99, runs=int(parts[5]),
                             status=parts[6]))
    return rows


def run(command, what, env=None):
    started = time.time()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                          env=env)
    sys.stderr.write("%s: %.0f s\n" % (what, time.time() - started))
    if done.returncode != 0:
        sys.stderr.write(done.stderr[-2000:])
    return done.stdout, done.returncode == 0


windows_path = inputs.windows_path


class Pinning:
    """Which processor the programs under Wine (and the prefix's wineserver) and the native ones run on."""

    def __init__(self):
        self.allowed = sorted(os.sched_getaffinity(0))
        idle = idle_shares(self.allowed)
        quiet = sorted(self.allowed, key=lambda cpu: -idle[cpu])
        self.wine_cpu, self.native_cpu = quiet[0], quiet[1 % len(quiet)]
        self.idle = idle
        self.server = wineserver_pid()
        self.pinned = False

    def set(self, pinned):
        self.pinned = pinned
        if self.server:
            cpus = {self.wine_cpu} if pinned else set(self.allowed)
            for task in os.listdir("/proc/%d/task" % self.server):
                try:
                    os.sched_setaffinity(int(task), cpus)
                except OSError:
                    pass

    def wine(self, command):
        return ["taskset", "-c", str(self.wine_cpu)] + command if self.pinned else command

    def native(self, command):
        return ["taskset", "-c", str(self.native_cpu)] + command if self.pinned else command

    def describe(self):
        return ("processor %d for the programs under Wine and the wineserver (%s), processor %d for the native "
                "programs; idle shares before the run: %.0f %% and %.0f %%" % (
                    self.wine_cpu, "pid %d" % self.server if self.server else "NOT FOUND: left unpinned",
                    self.native_cpu, 100 * self.idle[self.wine_cpu], 100 * self.idle[self.native_cpu]))


def cpu_times():
    times = {}
    with open("/proc/stat") as f:
        for line in f:
            parts = line.split()
            if parts[0].startswith("cpu") and parts[0] != "cpu":
                values = [int(v) for v in parts[1:]]
                times[int(parts[0][3:])] = (values[3] + values[4], sum(values))
    return times


def idle_shares(cpus, seconds=1.0):
    """The share of `seconds` each processor spent idle."""
    before = cpu_times()
    time.sleep(seconds)
    after = cpu_times()
    return {cpu: (after[cpu][0] - before[cpu][0]) / max(1, after[cpu][1] - before[cpu][1]) for cpu in cpus}


def wineserver_pid():
    """The prefix's wineserver: the one whose working directory is named after the prefix's device and inode."""
    prefix = os.stat(os.environ["WINEPREFIX"])
    folder = "server-%x-%x" % (prefix.st_dev, prefix.st_ino)  # under a temporary folder of Wine's choosing
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.path.basename(os.readlink("/proc/%s/cwd" % pid)) == folder and
                    "wineserver" in os.readlink("/proc/%s/exe" % pid)):
                return int(pid)
        except OSError:
            continue
    return None


def go_environment():
    return dict(os.environ, GOGC=GOGC)

PAGE = """<%@ Language=VBScript %>
<%
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "TARGET"
answer = up.UploadFile()
If answer = "" Then Response.Write "stored" Else Response.Write answer
%>
"""


def page_figures(cases, wine, asphost, directory, pin):
    """Whole `asphost run` processes: the upload page, and an empty page for the process's own share."""
    os.makedirs(os.path.join(directory, "out"), exist_ok=True)
    upload_page, empty_page = os.path.join(directory, "upload.asp"), os.path.join(directory, "empty.asp")
    target = os.path.join(directory, "out")
    with open(upload_page, "w") as f:
        f.write(PAGE.replace("TARGET", windows_path(target)))
    with open(empty_page, "w") as f:
        f.write("<%@ Language=VBScript %>\n<% Response.Write \"empty\" %>\n")
    rows = []
    for case in cases:
        name, content_type, body, content, ours = case[:5]
        if case[7] == "size":
            continue
        for figure, page in (("  asphost run of the upload page (whole process)", upload_page),
                             ("  asphost run of an empty page (whole process)", empty_page)):
            times, status = [], "ok"
            stored = os.path.join(target, "photo.jpg")
            for attempt in range(PAGE_RUNS + 2):
                if os.path.exists(stored):
                    os.unlink(stored)
                start = time.perf_counter()
                done = subprocess.run(pin.wine([wine, asphost, "run", windows_path(page), "--body", windows_path(body),
                                                "--content-type", content_type]),
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if attempt >= 2:
                    times.append((time.perf_counter() - start) * 1000.0)
            if page == upload_page:
                with open(content, "rb") as f:
                    expected = f.read()
                answer = done.stdout.decode("latin-1")
                if ours != "file" and answer.strip() != "stored" and not os.path.exists(stored):
                    status = "refused"
                else:
                    right = answer.strip() == "stored" and open(stored, "rb").read() == expected
                    status = "ok" if right else "WRONG: " + answer[:80]
            times.sort()
            rows.append(dict(input=name, figure=figure, median=times[len(times) // 2],
                             p99=times[-(-len(times) * 99 // 100) - 1], runs=len(times), status=status))
    return rows


def combine(rounds):
    """One row per (input, figure): the medians of its rounds, and our main figure's ratio to it in each round."""
    main = [{r["input"]: r["median"] for r in rows if r["figure"] == MAIN} for rows in rounds]
    combined, order = {}, []
    for index, rows in enumerate(rounds):
        for r in rows:
            key = (r["input"], r["figure"])
            if key not in combined:
                combined[key] = dict(input=r["input"], figure=r["figure"], medians=[], p99s=[], runs=0,
                                     status=r["status"], ratios=[])
                order.append(key)
            row = combined[key]
            row["runs"] += r["runs"]
            if r["status"].startswith("WRONG") and not row["status"].startswith("WRONG"):
                row["status"] = r["status"]
            if r["median"] is not None:
                row["medians"].append(r["median"])
                row["p99s"].append(r["p99"])
                ours = main[index].get(r["input"])
                if ours and r["median"] > 0:
                    row["ratios"].append(ours / r["median"])
    for row in combined.values():
        row["median"] = statistics.median(row["medians"]) if row["medians"] else None
        row["p99"] = statistics.median(row["p99s"]) if row["p99s"] else None
    return [combined[key] for key in order]


def label(figure):
    return "&nbsp;&nbsp;" + figure.strip() if figure.startswith("  ") else figure


def number(value, digits=3):
    return "-" if value is None else "%.*f" % (digits, value)


def memory_targets(memory):
    """The MEMORY lines a benchmark printed, as lines of the targets."""
    return ["- %s: %s (target %s): %s" % tuple(line.split("\t")[1:5])
            for line in memory.splitlines() if line.split("\t")[0] == "MEMORY"]


def spread(values):
    return "" if not values else "%.2f–%.2f" % (min(values), max(values))


def table(rows, cases):
    lines = ["| input | figure | median ms | p99 ms | runs | ours / this | range over rounds | status |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for case in cases:
        for r in (r for r in rows if r["input"] == case[0]):
            ratio = "%.2f" % statistics.median(r["ratios"]) if r["ratios"] else ""
            lines.append("| %s | %s | %s | %s | %d | %s | %s | %s |" % (
                r["input"], label(r["figure"]), number(r["median"]), number(r["p99"]), r["runs"], ratio,
                spread(r["ratios"]) if len(r["ratios"]) > 1 else "", r["status"]))
    return "\n".join(lines)


def find(rows, name, figure=None, suffix=None):
    for r in rows:
        if r["input"] == name and (r["figure"] == figure or (suffix and r["figure"].endswith(suffix))):
            return r
    return None


def per_round(values):
    return " ".join("%.2f" % v for v in values)


def verdict(met):
    return "met" if met else "NOT met"


def size_table(rows, cases):
    lines = ["| body | ours ms | floor + trivial object ms | fair floor ms | Go under Wine ms | ours / (floor + trivial) "
             "| ours − (floor + trivial) ms | ours / Go under Wine |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name in [c[0] for c in cases if c[7] == "size"] + ["browser"]:
        ours, floor, go = find(rows, name, MAIN), find(rows, name, FLOOR), find(rows, name, suffix=UNDER_WINE)
        trivial = find(rows, name, TRIVIAL_FLOOR)
        if not (ours and floor and go and trivial and ours["median"] and trivial["median"] and go["median"]):
            continue
        difference = statistics.median(o - f for o, f in zip(ours["medians"], trivial["medians"]))
        lines.append("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.3f | %.2f |" % (
            "browser 512 KB" if name == "browser" else name, ours["median"], trivial["median"], floor["median"],
            go["median"], statistics.median(trivial["ratios"]), difference, statistics.median(go["ratios"])))
    return "\n".join(lines)


def scaling_table(output, kind, what):
    """The rates of 1, 2, 4, 8 and again 1; × one is taken from the mean of the two single runs."""
    measured = []
    for line in output.splitlines():
        parts = line.split("\t")
        if parts[0] == kind:
            measured.append((int(parts[1]), int(parts[2]), float(parts[4]), parts[5]))
    singles = [rate for count, _, rate, _ in measured if count == 1]
    one = statistics.mean(singles) if singles else 0.0
    lines = ["| %s | uploads in 1.5 s | uploads per second | × one | status |" % what, "|---:|---:|---:|---:|---|"]
    figures = {}
    for count, uploads, rate, status in measured:
        figures[count] = rate / one if one else 0.0
        lines.append("| %d | %d | %.0f | %.2f | %s |" % (count, uploads, rate, figures[count], status))
    return "\n".join(lines), figures


def round_trips(values):
    if not values:
        return "server round trip (CloseHandle of a fresh handle): not measured"
    return "server round trip (CloseHandle of a fresh handle, median of 2,000 in each round): %.4f ms (rounds %s)" % (
        statistics.median(values), " ".join("%.4f" % v for v in values))


def targets(rows, memory, processes):
    lines = ["Targets (pinned; each the median of the per-round ratios, the rounds in order after it):"]
    trivial = find(rows, "browser", TRIVIAL_FLOOR)
    if trivial and trivial["ratios"]:
        ratios = trivial["ratios"]
        lines.append("- main figure, creation included, at most 1.5 x (floor + trivial COM object): %.2f x (rounds %s): %s" % (
            statistics.median(ratios), per_round(ratios), verdict(statistics.median(ratios) <= 1.5)))
    else:
        lines.append("- main figure at most 1.5 x (floor + trivial COM object): no figure: NOT met")
    ours16, trivial16 = find(rows, "browser 16 KB", MAIN), find(rows, "browser 16 KB", TRIVIAL_FLOOR)
    if ours16 and trivial16 and trivial16["medians"]:
        differences = [o - f for o, f in zip(ours16["medians"], trivial16["medians"])]
        value = statistics.median(differences)
        lines.append("- at 16 KB at most floor + trivial object + 0.05 ms: + %.3f ms (rounds %s): %s" % (
            value, per_round(differences), verdict(value <= 0.05)))
    sizes = [r["input"] for r in rows if r["figure"] == MAIN and r["input"].startswith("browser ")] + ["browser"]
    ahead = True
    for name in sizes:
        go = find(rows, name, suffix=UNDER_WINE)
        shown = "browser 512 KB" if name == "browser" else name
        if not go or not go["ratios"]:
            lines.append("- ahead of Go under Wine (GOGC=%s) at %s: no figure: NOT met" % (GOGC, shown))
            ahead = False
            continue
        value = statistics.median(go["ratios"])
        ahead = ahead and value < 1.0
        lines.append("- ahead of Go under Wine (GOGC=%s) at %s: ours / Go = %.2f (rounds %s): %s" % (
            GOGC, shown, value, per_round(go["ratios"]), verdict(value < 1.0)))
    lines.append("- ahead of Go under Wine at every size, 16 KB to 512 KB: %s" % verdict(ahead))
    busboy = next((r for r in rows if r["input"] == "browser" and r["figure"].startswith("busboy")), None)
    if busboy and busboy["ratios"]:
        value = statistics.median(busboy["ratios"])
        lines.append("- ahead of busboy (native) at 512 KB: ours / busboy = %.2f (rounds %s): %s" % (
            value, per_round(busboy["ratios"]), verdict(value < 1.0)))
    if 8 in processes:
        lines.append("- 8 processes at least 5.5 x one: %.2f x: %s" % (processes[8], verdict(processes[8] >= 5.5)))
    main = find(rows, "browser", MAIN)
    for r in rows:
        if r["figure"] == MAIN and r["input"] not in ("browser", "long field") and not r["input"].startswith("browser "):
            ratios = [a / b for a, b in zip(r["medians"], main["medians"])]
            value = statistics.median(ratios)
            lines.append("- adversarial %s at most 1.2 x the benign body: %.2f x (rounds %s): %s" % (
                r["input"], value, per_round(ratios), verdict(value <= 1.2)))
    lines += memory_targets(memory)
    return "\n".join(lines)


FORM_SIZES = ((1, 20), (20, 5), (100, 3))  # megabytes, timed runs
FORM_BOUNDARY = "----WebKitFormBoundaryBenchForm0123"


def form_body(directory, megabytes):
    """A body as the form benchmark's streaming host makes it: a field, one file part, the end."""
    body, content = os.path.join(directory, "form-%d.body" % megabytes), os.path.join(directory, "form-%d.content" % megabytes)
    if not (os.path.exists(body) and os.path.getsize(content) == megabytes << 20):
        # Written a megabyte at a time: a child's peak resident set (wait4) starts from this process's
        # size when it forks, so this process must not hold the body.
        b = FORM_BOUNDARY.encode()
        with open(content, "wb") as c, open(body, "wb") as f:
            f.write(b"--" + b + b'\r\nContent-Disposition: form-data; name="title"\r\n\r\nholiday\r\n--' + b +
                    b'\r\nContent-Disposition: form-data; name="photo"; filename="photo.jpg"\r\nContent-Type: image/jpeg\r\n\r\n')
            for _ in range(megabytes):
                data = os.urandom(1 << 20)
                c.write(data)
                f.write(data)
            f.write(b"\r\n--" + b + b"--\r\n")
    return body, content


def peak_rss(command):
    """Runs a program once; its output and its peak resident set in bytes (its own, from wait4)."""
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace",
                             env=go_environment())
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return output, usage.ru_maxrss * 1024


def form_figures(bench, release_bin, wine, node_dir, go_peer, go_peer_windows, pin):
    """Read + SaveIn of 1, 20 and 100 MB bodies beside busboy and Go streaming to a file, and peak memory."""
    directory, out = os.path.join(bench, "form"), os.path.join(bench, "out", "form")
    os.makedirs(directory, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    content_type = "multipart/form-data; boundary=" + FORM_BOUNDARY
    exe = os.path.join(release_bin, "bench_form.exe")

    def programs(megabytes, runs):
        body, content = form_body(directory, megabytes)
        label = "%d MB" % megabytes
        yield "ours", pin.wine([wine, exe, "times", str(megabytes), str(runs), windows_path(out)])
        yield "busboy", pin.native(["node", os.path.join(node_dir, "stream.js"), label, body, content_type, content,
                                    out, str(runs)])
        yield "Go", pin.native([go_peer, "stream", label, body, FORM_BOUNDARY, content, out, str(runs)])
        yield "Go under Wine", pin.wine([wine, go_peer_windows, "stream", label, windows_path(body), FORM_BOUNDARY,
                                         windows_path(content), windows_path(out), str(runs)])

    rows, peaks = [], {}
    for megabytes, runs in FORM_SIZES:
        for name, command in programs(megabytes, runs):
            output, ok = run(command, "form %s, %d MB" % (name, megabytes), go_environment())
            found = results(output)
            for r in found:
                r["peer"] = name
            rows += found
            if not ok and not found:
                rows.append(dict(input="%d MB" % megabytes, figure=name, median=None, p99=None, runs=0,
                                 status="FAILED", peer=name))
        for name, command in programs(megabytes, 1):
            peaks[(name, megabytes)] = peak_rss(command)[1]
    return rows, peaks


def form_table(rows, peaks, memory):
    lines = ["| body | figure | median ms | max ms | runs | MB/s | peak RSS MiB | status |",
             "|---|---|---:|---:|---:|---:|---:|---|"]
    for r in rows:
        megabytes = int(r["input"].split()[0])
        rate = "" if not r["median"] else "%.0f" % (megabytes * 1000.0 / r["median"])
        peak = peaks.get((r["peer"], megabytes))
        lines.append("| %s | %s | %s | %s | %d | %s | %s | %s |" % (
            r["input"], r["figure"], number(r["median"], 1), number(r["p99"], 1), r["runs"], rate,
            "" if peak is None else "%.1f" % (peak / 1048576.0), r["status"]))
    lines.append("")
    lines.append("Peak resident set of each program reading one body (wait4), what 100 MB adds to 1 MB:")
    for name in ("ours", "busboy", "Go", "Go under Wine"):
        if (name, 1) in peaks and (name, 100) in peaks:
            lines.append("- %s: %.1f MiB at 1 MB, %.1f MiB at 100 MB: %+.1f MiB" % (
                name, peaks[(name, 1)] / 1048576.0, peaks[(name, 100)] / 1048576.0,
                (peaks[(name, 100)] - peaks[(name, 1)]) / 1048576.0))
    lines.append("")
    lines.append("Targets (pinned):")
    for megabytes, _ in FORM_SIZES:
        ours = next((r for r in rows if r["peer"] == "ours" and r["input"] == "%d MB" % megabytes), None)
        go = next((r for r in rows if r["peer"] == "Go under Wine" and r["input"] == "%d MB" % megabytes), None)
        if ours and go and ours["median"] and go["median"]:
            ratio = ours["median"] / go["median"]
            if megabytes == 1:
                lines.append("- 1 MB within 1.2 x Go under Wine (GOGC=%s): %.2f x: %s" % (GOGC, ratio, verdict(ratio <= 1.2)))
            else:
                lines.append("- %d MB ahead of Go under Wine (GOGC=%s): %.2f x: %s" % (megabytes, GOGC, ratio,
                                                                                     verdict(ratio < 1.0)))
    lines += memory_targets(memory)
    return "\n".join(lines)


class Output:
    """What the run prints, kept to be written into last-run.md at the end."""

    def __init__(self):
        self.parts = []

    def __call__(self, text=""):
        print(text)
        sys.stdout.flush()
        self.parts.append(text)

    def save(self, path):
        with open(path, "w") as f:
            f.write("\n".join(self.parts) + "\n")


def rounds_of(programs, cases, cases_dir, stem, count, pin, wine, exe):
    """`count` rounds of every program on the cases, each round beginning at another case; the round trip of
    Wine's server measured in each round as the programs run (pinned or not)."""
    rounds, trips, all_ok = [], [], True
    for round_number in range(1, count + 1):
        rows = []
        name = "%s-round%d" % (stem, round_number)
        inputs.write_listing(cases_dir, name, inputs.rotated(cases, round_number - 1))
        listing = os.path.join(cases_dir, name + ".tsv")
        trip, ok = run(pin.wine([wine, exe, "roundtrip"]), "round trip, %s round %d" % (stem, round_number))
        trips += [float(line.split("\t")[1]) for line in trip.splitlines() if line.startswith("ROUNDTRIP\t")]
        for program, command in programs(listing, windows_path(os.path.join(cases_dir, name + "-windows.tsv"))):
            output, ok = run(command, "%s, %s round %d" % (program, stem, round_number), go_environment())
            rows += results(output)
            all_ok = all_ok and ok
        rounds.append(rows)
    return combine(rounds), trips, all_ok


def names_table(rows):
    """SaveIn of 1,000 files of one name beside 1,000 names: the numbered names' cost."""
    lines = ["| figure | median ms | max ms | runs | status |", "|---|---:|---:|---:|---|"]
    for r in rows:
        lines.append("| %s | %s | %s | %d | %s |" % (r["figure"], number(r["median"], 1), number(r["p99"], 1), r["runs"],
                                                     r["status"]))
    same = next((r for r in rows if r["figure"].endswith("of one name")), None)
    different = next((r for r in rows if r["figure"].endswith("of 1,000 names")), None)
    if same and different and same["median"] and different["median"]:
        ratio = same["median"] / different["median"]
        lines.append("\n- 1,000 files of one name within 1.5 x 1,000 names: %.2f x: %s" % (
            ratio, "met" if ratio <= 1.5 else "NOT met"))
    return "\n".join(lines)


CHUNKED_MEGABYTES, CHUNKED_RUNS = 200, 3


def chunked_figures(bench, release_bin, wine, go_peer_windows, pin):
    """A file of 200 MB sent in pieces of 1 and 5 MB through QPUploadForm.Chunks, against one Read of the
    whole body and against Go under Wine writing the same pieces at their offsets; memory and handles."""
    exe = os.path.join(release_bin, "bench_form.exe")
    out, pieces, go = (os.path.join(bench, "out", name) for name in ("chunked", "pieces", "go-pieces"))
    for folder in (out, pieces, go):
        os.makedirs(folder, exist_ok=True)
    commands = [("one Read", [wine, exe, "times", str(CHUNKED_MEGABYTES), str(CHUNKED_RUNS), windows_path(out)])]
    for piece in (1, 5):
        commands.append(("ours", [wine, exe, "pieces", str(CHUNKED_MEGABYTES), str(piece), str(CHUNKED_RUNS),
                                  windows_path(pieces), windows_path(out)]))
        commands.append(("Go under Wine", [wine, go_peer_windows, "pieces", str(CHUNKED_MEGABYTES), str(piece),
                                           str(CHUNKED_RUNS), windows_path(go)]))
    rows, notes, all_ok = [], [], True
    for name, command in commands:
        output, ok = run(pin.wine(command), "chunked %s" % " ".join(command[2:5]), go_environment())
        all_ok = all_ok and ok
        rows += results(output)
        notes += [line.split("\t")[1:] for line in output.splitlines() if line.startswith("PIECES\t")]
    lines = ["| file | figure | median ms | max ms | runs | MB/s | status |", "|---|---|---:|---:|---:|---:|---|"]
    for r in rows:
        rate = "" if not r["median"] else "%.0f" % (CHUNKED_MEGABYTES * 1000.0 / r["median"])
        lines.append("| %s | %s | %s | %s | %d | %s | %s |" % (r["input"], r["figure"], number(r["median"], 1),
                                                               number(r["p99"], 1), r["runs"], rate, r["status"]))
    lines.append("")
    lines.append("What %d uploads of %d MB in pieces add to the process (ours):" % (CHUNKED_RUNS, CHUNKED_MEGABYTES))
    lines += ["- %s" % ", ".join(note) for note in notes]
    return "\n".join(lines), rows, all_ok


def main():
    build, release_bin, wine, node_dir, go_peer, go_peer_windows = sys.argv[1:7]
    bench = os.path.join(build, "bench")
    cases_dir = os.path.join(bench, "inputs")
    cases = inputs.make(cases_dir)
    listing = os.path.join(cases_dir, "cases.tsv")
    out = os.path.join(bench, "out")
    exe = os.path.join(release_bin, "bench_upload.exe")
    budget = str(BUDGET_MS)
    say = Output()
    pin = Pinning()
    say("Run of %s on %s: %d processors for this user, load average %.1f %.1f %.1f at the start; %s." % (
        datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC"), platform.node(), len(pin.allowed),
        *os.getloadavg(), pin.describe()))

    def programs(python=True):
        def listed(cases_list, cases_list_windows):
            chosen = [
                ("ours", pin.wine([wine, exe, "times", cases_list, os.path.join(out, "ours"), budget])),
                ("Node.js peers", pin.native(["node", os.path.join(node_dir, "peers.js"), cases_list,
                                              os.path.join(out, "node"), budget])),
                ("Python peers", pin.native(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "peers", "python",
                                                                              "peers.py"),
                                             cases_list, os.path.join(out, "python"), budget])),
                ("Go peer", pin.native([go_peer, cases_list, os.path.join(out, "go"), budget])),
                ("Go peer under Wine", pin.wine([wine, go_peer_windows, cases_list_windows,
                                                 windows_path(os.path.join(out, "gowine")), budget]))]
            return [c for c in chosen if python or c[0] != "Python peers"]
        return listed

    for program in ("ours", "node", "python", "go", "gowine"):
        os.makedirs(os.path.join(out, program), exist_ok=True)
    pin.set(True)
    rows, trips, all_ok = rounds_of(programs(), cases, cases_dir, "pinned", ROUNDS, pin, wine, exe)
    started = time.time()
    rows += combine([page_figures(cases, wine, os.path.join(release_bin, "asphost.exe"), os.path.join(bench, "pages"), pin)])
    sys.stderr.write("pages: %.0f s\n" % (time.time() - started))
    ours_main = {r["input"]: r["median"] for r in rows if r["figure"] == MAIN}
    for r in rows:
        if r["figure"].startswith("  asphost"):
            r["ratios"] = [ours_main[r["input"]] / r["median"]]
    memory, ok = run(pin.wine([wine, exe, "memory", listing, os.path.join(out, "ours")]), "memory")
    all_ok = all_ok and ok
    scan, ok = run(pin.wine([wine, os.path.join(release_bin, "bench_scan.exe")]), "scan")
    all_ok = all_ok and ok

    pin.set(False)
    sized = [c for c in cases if c[0] == "browser" or c[7] == "size"]
    unpinned, unpinned_trips, ok = rounds_of(programs(python=False), sized, cases_dir, "unpinned", UNPINNED_ROUNDS, pin,
                                             wine, exe)
    all_ok = all_ok and ok
    scaling, ok = run([wine, exe, "scaling", listing, os.path.join(out, "ours")], "apartments")
    all_ok = all_ok and ok and "WRONG" not in scaling
    processes, ok = run([wine, exe, "processes", listing, os.path.join(out, "ours")], "processes")
    all_ok = all_ok and ok and "WRONG" not in processes

    say("\n#### Pinned (%d rounds)\n\n%s\n" % (ROUNDS, round_trips(trips)))
    say(table(rows, cases))
    say("\nThe cost by size, pinned (browser bodies; ours and Go under Wine beside the floors):\n")
    say(size_table(rows, cases))
    say("\n#### Unpinned (%d rounds; the browser bodies; ours, the Node.js peers and Go), as a busy server sees it\n\n%s\n"
        % (UNPINNED_ROUNDS, round_trips(unpinned_trips)))
    say(table(unpinned, sized))
    say("\nThe cost by size, unpinned:\n")
    say(size_table(unpinned, sized))
    processes_lines, processes_figures = scaling_table(processes, "PROCESSES", "processes")
    scaling_lines, _ = scaling_table(scaling, "SCALING", "apartments")
    say("\n#### Many cores (unpinned; the browser body)\n\nUploads per second with 1, 2, 4 and 8 processes on the one "
        "prefix, then 1 again (each one apartment with its own substitute page host and objects, started together; "
        "× one from the mean of the two single runs):\n")
    say(processes_lines)
    say("\nThe same with 1, 2, 4, 8 and 1 apartments (threads) in one process:\n")
    say(scaling_lines)
    say()
    say(targets(rows, memory, processes_figures))
    say("\nThe request-text scan alone (bench_scan):\n" + scan.rstrip())
    if os.path.exists(os.path.join(release_bin, "bench_form.exe")):
        pin.set(True)
        form_rows, peaks = form_figures(bench, release_bin, wine, node_dir, go_peer, go_peer_windows, pin)
        form_out = os.path.join(bench, "out", "form")
        form_memory, ok = run(pin.wine([wine, os.path.join(release_bin, "bench_form.exe"), "memory",
                                        windows_path(form_out)]), "form memory")
        pin.set(False)
        all_ok = all_ok and ok
        say("\n#### Large bodies, QPUploadForm (pinned; Read + SaveIn of one file) beside busboy and Go streaming to a "
            "file\n")
        say(form_table(form_rows, peaks, form_memory))
        rows += form_rows
        names_out = os.path.join(bench, "out", "form-names")
        os.makedirs(names_out, exist_ok=True)
        names, ok = run(pin.wine([wine, os.path.join(release_bin, "bench_form.exe"), "names", "5",
                                  windows_path(names_out)]), "form names")
        all_ok = all_ok and ok
        names_rows = results(names)
        say("\nSaveIn of 1,000 small files of one name beside 1,000 names, each form into an empty folder:\n")
        say(names_table(names_rows))
        rows += names_rows
        chunked_lines, chunked_rows, ok = chunked_figures(bench, release_bin, wine, go_peer_windows, pin)
        all_ok = all_ok and ok
        say("\nA file of %d MB in pieces (QPUploadForm.Chunks: a form read and added per piece), beside one Read of "
            "the whole body and Go under Wine writing the same pieces at their offsets (pinned):\n" % CHUNKED_MEGABYTES)
        say(chunked_lines)
        rows += chunked_rows
    say("\nLoad average at the end: %.1f %.1f %.1f." % os.getloadavg())
    wrong = [r for r in rows + unpinned if r["status"].startswith("WRONG") or r["status"] == "FAILED"]
    if wrong or not all_ok:
        say("\nFAILED: %d figure(s) wrote wrong bytes or a program failed" % len(wrong))
    say.save(os.path.join(bench, "last-run.md"))
    if wrong or not all_ok:
        sys.exit(1)


if __name__ == "__main__":
    main()
