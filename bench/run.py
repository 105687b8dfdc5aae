"""Runs every benchmark on the same bodies and prints one table (Markdown), then the targets.
Started by ./dev bench, which builds, installs the peers and sets Wine's environment:
    python3 bench/run.py BUILD_DIR RELEASE_BIN WINE NODE_DIR GO_PEER GO_PEER_FOR_WINDOWS

The programs run in rounds: each program once per round, one after the other, so that a slow
spell of the shared machine falls on all of them alike. Each ratio is taken within one round;
the table gives the median of the rounds and their range."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inputs  # noqa: E402

MAIN = "UploadFile on a new object, creation included (ours, main)"
FLOOR = "floor: body copied into a warm buffer + new file created, written, closed"
UNDER_WINE = "(Windows build, under Wine)"
ROUNDS = 5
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


def run(command, what):
    started = time.time()
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    sys.stderr.write("%s: %.0f s\n" % (what, time.time() - started))
    if done.returncode != 0:
        sys.stderr.write(done.stderr[-2000:])
    return done.stdout, done.returncode == 0


windows_path = inputs.windows_path

PAGE = """<%@ Language=VBScript %>
<%
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "TARGET"
answer = up.UploadFile()
If answer = "" Then Response.Write "stored" Else Response.Write answer
%>
"""


def page_figures(cases, wine, asphost, directory):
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
                done = subprocess.run([wine, asphost, "run", windows_path(page), "--body", windows_path(body),
                                       "--content-type", content_type], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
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
    lines = ["| body | ours ms | fair floor ms | Go under Wine ms | ours / floor | ours − floor ms | ours / Go under Wine |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    for name in [c[0] for c in cases if c[7] == "size"] + ["browser"]:
        ours, floor, go = find(rows, name, MAIN), find(rows, name, FLOOR), find(rows, name, suffix=UNDER_WINE)
        if not (ours and floor and go and ours["median"] and floor["median"] and go["median"]):
            continue
        difference = statistics.median(o - f for o, f in zip(ours["medians"], floor["medians"]))
        lines.append("| %s | %.3f | %.3f | %.3f | %.2f | %.3f | %.2f |" % (
            "browser 512 KB" if name == "browser" else name, ours["median"], floor["median"], go["median"],
            statistics.median(floor["ratios"]), difference, statistics.median(go["ratios"])))
    return "\n".join(lines)


def scaling_table(output):
    lines = ["| apartments | uploads in 1.5 s | uploads per second | × one apartment | status |",
             "|---:|---:|---:|---:|---|"]
    one, figures = None, {}
    for line in output.splitlines():
        parts = line.split("\t")
        if parts[0] != "SCALING":
            continue
        apartments, uploads, rate, status = int(parts[1]), int(parts[2]), float(parts[4]), parts[5]
        one = one or rate
        figures[apartments] = rate / one
        lines.append("| %d | %d | %.0f | %.2f | %s |" % (apartments, uploads, rate, rate / one, status))
    return "\n".join(lines), figures


def targets(rows, memory, scaling):
    lines = ["Targets (each the median of the per-round ratios; the rounds in order after it):"]
    main = find(rows, "browser", MAIN)
    floor = find(rows, "browser", FLOOR)
    ratios = floor["ratios"]
    lines.append("- main figure, creation included, at most 1.5 x the fair floor: %.2f x (rounds %s): %s" % (
        statistics.median(ratios), per_round(ratios), verdict(statistics.median(ratios) <= 1.5)))
    sizes = [r["input"] for r in rows if r["figure"] == MAIN and r["input"].startswith("browser ")] + ["browser"]
    below = True
    for name in sizes:
        go = find(rows, name, suffix=UNDER_WINE)
        if not go or not go["ratios"]:
            lines.append("- below Go under Wine at %s: no figure: NOT met" % name)
            below = False
            continue
        value = statistics.median(go["ratios"])
        below = below and value < 1.0
        lines.append("- below Go under Wine at %s: ours / Go = %.2f (rounds %s): %s" % (
            "browser 512 KB" if name == "browser" else name, value, per_round(go["ratios"]), verdict(value < 1.0)))
    lines.append("- below Go under Wine at every size: %s" % verdict(below))
    busboy = next((r for r in rows if r["input"] == "browser" and r["figure"].startswith("busboy")), None)
    if busboy and busboy["ratios"]:
        value = statistics.median(busboy["ratios"])
        lines.append("- stretch, at most busboy (native) at 512 KB: ours / busboy = %.2f (rounds %s): %s" % (
            value, per_round(busboy["ratios"]), verdict(value <= 1.0)))
    if 1 in scaling and 8 in scaling:
        lines.append("- 8 apartments at least 6 x one apartment: %.2f x: %s" % (scaling[8], verdict(scaling[8] >= 6.0)))
    small = [r for r in rows if r["input"] == "browser 16 KB"]
    ours16, floor16 = find(small, "browser 16 KB", MAIN), find(small, "browser 16 KB", FLOOR)
    if ours16 and floor16:
        differences = [o - f for o, f in zip(ours16["medians"], floor16["medians"])]
        value = statistics.median(differences)
        lines.append("- at 16 KB at most the floor + 0.3 ms: floor + %.3f ms (rounds %s): %s" % (
            value, per_round(differences), verdict(value <= 0.3)))
    benign = main["medians"]
    for r in rows:
        if r["figure"] == MAIN and r["input"] not in ("browser", "long field") and not r["input"].startswith("browser "):
            ratios = [a / b for a, b in zip(r["medians"], benign)]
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
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace")
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    return output, usage.ru_maxrss * 1024


def form_figures(bench, release_bin, wine, node_dir, go_peer, go_peer_windows):
    """Read + SaveIn of 1, 20 and 100 MB bodies beside busboy and Go streaming to a file, and peak memory."""
    directory, out = os.path.join(bench, "form"), os.path.join(bench, "out", "form")
    os.makedirs(directory, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    content_type = "multipart/form-data; boundary=" + FORM_BOUNDARY
    exe = os.path.join(release_bin, "bench_form.exe")

    def programs(megabytes, runs):
        body, content = form_body(directory, megabytes)
        label = "%d MB" % megabytes
        yield "ours", [wine, exe, "times", str(megabytes), str(runs), windows_path(out)]
        yield "busboy", ["node", os.path.join(node_dir, "stream.js"), label, body, content_type, content, out, str(runs)]
        yield "Go", [go_peer, "stream", label, body, FORM_BOUNDARY, content, out, str(runs)]
        yield "Go under Wine", [wine, go_peer_windows, "stream", label, windows_path(body), FORM_BOUNDARY,
                                windows_path(content), windows_path(out), str(runs)]

    rows, peaks = [], {}
    for megabytes, runs in FORM_SIZES:
        for name, command in programs(megabytes, runs):
            output, ok = run(command, "form %s, %d MB" % (name, megabytes))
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
    lines.append("Targets:")
    for megabytes, _ in FORM_SIZES:
        ours = next((r for r in rows if r["peer"] == "ours" and r["input"] == "%d MB" % megabytes), None)
        go = next((r for r in rows if r["peer"] == "Go under Wine" and r["input"] == "%d MB" % megabytes), None)
        if ours and go and ours["median"] and go["median"]:
            ratio = ours["median"] / go["median"]
            lines.append("- %d MB within 1.5 x Go under Wine: %.2f x: %s" % (megabytes, ratio, "met" if ratio <= 1.5 else "NOT met"))
    lines += memory_targets(memory)
    return "\n".join(lines)


CHUNKED_MEGABYTES, CHUNKED_RUNS = 200, 3


def chunked_figures(bench, release_bin, wine, go_peer_windows):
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
        output, ok = run(command, "chunked %s" % " ".join(command[2:5]))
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

    def programs(cases_list, cases_list_windows):
        return (
            ("ours", [wine, exe, "times", cases_list, os.path.join(out, "ours"), budget]),
            ("Node.js peers", ["node", os.path.join(node_dir, "peers.js"), cases_list, os.path.join(out, "node"), budget]),
            ("Python peers", ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "peers", "python", "peers.py"),
                              cases_list, os.path.join(out, "python"), budget]),
            ("Go peer", [go_peer, cases_list, os.path.join(out, "go"), budget]),
            ("Go peer under Wine", [wine, go_peer_windows, cases_list_windows, windows_path(os.path.join(out, "gowine")),
                                    budget]))

    for program in ("ours", "node", "python", "go", "gowine"):
        os.makedirs(os.path.join(out, program), exist_ok=True)
    all_ok = True
    rounds = []
    for round_number in range(1, ROUNDS + 1):
        rows = []
        stem = "cases-round%d" % round_number
        inputs.write_listing(cases_dir, stem, inputs.rotated(cases, round_number - 1))
        round_listing = os.path.join(cases_dir, stem + ".tsv")
        for name, command in programs(round_listing, windows_path(os.path.join(cases_dir, stem + "-windows.tsv"))):
            output, ok = run(command, "%s, round %d" % (name, round_number))
            rows += results(output)
            all_ok = all_ok and ok
        rounds.append(rows)
    rows = combine(rounds)
    started = time.time()
    rows += combine([page_figures(cases, wine, os.path.join(release_bin, "asphost.exe"), os.path.join(bench, "pages"))])
    sys.stderr.write("pages: %.0f s\n" % (time.time() - started))
    ours_main = {r["input"]: r["median"] for r in rows if r["figure"] == MAIN}
    for r in rows:
        if r["figure"].startswith("  asphost"):
            r["ratios"] = [ours_main[r["input"]] / r["median"]]
    memory, ok = run([wine, exe, "memory", listing, os.path.join(out, "ours")], "memory")
    all_ok = all_ok and ok
    scaling, ok = run([wine, exe, "scaling", listing, os.path.join(out, "ours")], "apartments")
    all_ok = all_ok and ok and "WRONG" not in scaling
    scan, ok = run([wine, os.path.join(release_bin, "bench_scan.exe")], "scan")
    all_ok = all_ok and ok
    print(table(rows, cases))
    print("\nThe cost by size (browser bodies; ours and Go under Wine, beside the fair floor):\n")
    print(size_table(rows, cases))
    scaling_lines, scaling_figures = scaling_table(scaling)
    print("\nUploads per second with 1, 2, 4 and 8 apartments in one process (each thread its own host and objects; "
          "the browser body):\n")
    print(scaling_lines)
    print()
    print(targets(rows, memory, scaling_figures))
    print("\nThe request-text scan alone (bench_scan):\n" + scan.rstrip())
    if os.path.exists(os.path.join(release_bin, "bench_form.exe")):
        form_rows, peaks = form_figures(bench, release_bin, wine, node_dir, go_peer, go_peer_windows)
        form_out = os.path.join(bench, "out", "form")
        form_memory, ok = run([wine, os.path.join(release_bin, "bench_form.exe"), "memory", windows_path(form_out)], "form memory")
        all_ok = all_ok and ok
        print("\nLarge bodies, QPUploadForm (Read + SaveIn of one file) beside busboy and Go streaming to a file:\n")
        print(form_table(form_rows, peaks, form_memory))
        rows += form_rows
        chunked_lines, chunked_rows, ok = chunked_figures(bench, release_bin, wine, go_peer_windows)
        all_ok = all_ok and ok
        print("\nA file of %d MB in pieces (QPUploadForm.Chunks: a form read and added per piece), beside one Read of "
              "the whole body and Go under Wine writing the same pieces at their offsets:\n" % CHUNKED_MEGABYTES)
        print(chunked_lines)
        rows += chunked_rows
    wrong = [r for r in rows if r["status"].startswith("WRONG") or r["status"] == "FAILED"]
    if wrong or not all_ok:
        print("\nFAILED: %d figure(s) wrote wrong bytes or a program failed" % len(wrong))
        sys.exit(1)


if __name__ == "__main__":
    main()
