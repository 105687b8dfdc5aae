"""Runs every benchmark on the same bodies and prints one table (Markdown), then the targets.
Started by ./dev bench, which builds, installs the peers and sets Wine's environment:
    python3 bench/run.py BUILD_DIR RELEASE_BIN WINE NODE_DIR GO_PEER [GO_WINDOWS_PEER]"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import inputs  # noqa: E402

MAIN = "UploadFile on a new object (ours, main)"
PAGE_RUNS = 30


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


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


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


def table(rows, cases):
    ours = {r["input"]: r["median"] for r in rows if r["figure"] == MAIN}
    lines = ["| input | figure | median ms | p99 ms | runs | ours / this | status |",
             "|---|---|---:|---:|---:|---:|---|"]
    for case in cases:
        name = case[0]
        for r in (r for r in rows if r["input"] == name):
            ratio = "" if r["median"] in (None, 0) else "%.2f" % (ours[name] / r["median"])
            median = "-" if r["median"] is None else "%.3f" % r["median"]
            p99 = "-" if r["p99"] is None else "%.3f" % r["p99"]
            lines.append("| %s | %s | %s | %s | %d | %s | %s |" % (
                name, r["figure"].strip() if not r["figure"].startswith("  ") else "&nbsp;&nbsp;" + r["figure"].strip(),
                median, p99, r["runs"], ratio, r["status"]))
    return "\n".join(lines)


def targets(rows, memory):
    benign = "browser"
    main = next(r["median"] for r in rows if r["input"] == benign and r["figure"] == MAIN)
    lines = ["Targets (input %s unless named):" % benign]
    for r in rows:
        if r["input"] == benign and r["figure"].startswith(("busboy", "@fastify", "formidable", "Werkzeug",
                                                            "python-multipart", "Go ")):
            ratio = main / r["median"]
            lines.append("- ahead of %s: ours / peer = %.2f (target below 1.0): %s" % (
                r["figure"], ratio, "met" if ratio < 1.0 else "NOT met"))
    for r in rows:
        if r["figure"] == "floor: both":
            own = next(x["median"] for x in rows if x["input"] == r["input"] and x["figure"] == MAIN)
            ratio = own / r["median"]
            lines.append("- within 4 x the floor (%s): %.2f x (target at most 4): %s" % (
                r["input"], ratio, "met" if ratio <= 4.0 else "NOT met"))
    for r in rows:
        if r["figure"] == MAIN and r["input"] not in (benign, "long field"):
            ratio = r["median"] / main
            lines.append("- adversarial %s at most 2 x the benign: %.2f x: %s" % (
                r["input"], ratio, "met" if ratio <= 2.0 else "NOT met"))
    for line in memory.splitlines():
        parts = line.split("\t")
        if parts[0] == "MEMORY":
            lines.append("- %s: %s (target %s): %s" % tuple(parts[1:5]))
    return "\n".join(lines)


FORM_SIZES = ((1, 20), (20, 5), (100, 3))  # megabytes, timed runs
FORM_BOUNDARY = "----WebKitFormBoundaryBenchForm0123"


def form_body(directory, megabytes):
    """A body as the form benchmark's streaming host makes it: a field, one file part, the end."""
    body, content = os.path.join(directory, "form-%d.body" % megabytes), os.path.join(directory, "form-%d.content" % megabytes)
    if not (os.path.exists(body) and os.path.getsize(content) == megabytes << 20):
        data = os.urandom(megabytes << 20)
        with open(content, "wb") as f:
            f.write(data)
        b = FORM_BOUNDARY.encode()
        with open(body, "wb") as f:
            f.write(b"--" + b + b'\r\nContent-Disposition: form-data; name="title"\r\n\r\nholiday\r\n--' + b +
                    b'\r\nContent-Disposition: form-data; name="photo"; filename="photo.jpg"\r\nContent-Type: image/jpeg\r\n\r\n')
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


def form_figures(bench, release_bin, wine, node_dir, go_peer, go_windows_peer):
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
        yield "Go under Wine", [wine, go_windows_peer, "stream", label, windows_path(body), FORM_BOUNDARY,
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
            r["input"], r["figure"], "-" if r["median"] is None else "%.1f" % r["median"],
            "-" if r["p99"] is None else "%.1f" % r["p99"], r["runs"], rate,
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
    for line in memory.splitlines():
        parts = line.split("\t")
        if parts[0] == "MEMORY":
            lines.append("- %s: %s (target %s): %s" % tuple(parts[1:5]))
    return "\n".join(lines)


def main():
    build, release_bin, wine, node_dir, go_peer = sys.argv[1:6]
    go_windows_peer = sys.argv[6] if len(sys.argv) > 6 else None
    bench = os.path.join(build, "bench")
    cases_dir = os.path.join(bench, "inputs")
    cases = inputs.make(cases_dir)
    listing = os.path.join(cases_dir, "cases.tsv")
    out = os.path.join(bench, "out")
    exe = os.path.join(release_bin, "bench_upload.exe")
    all_ok = True
    rows = []
    for name, command in (
            ("ours", [wine, exe, "times", listing, os.path.join(out, "ours")]),
            ("Node.js peers", ["node", os.path.join(node_dir, "peers.js"), listing, os.path.join(out, "node")]),
            ("Python peers", ["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "peers", "python", "peers.py"),
                              listing, os.path.join(out, "python")]),
            ("Go peer", [go_peer, listing, os.path.join(out, "go")])):
        os.makedirs(command[-1], exist_ok=True)
        output, ok = run(command, name)
        rows += results(output)
        all_ok = all_ok and ok
        if name == "ours":
            started = time.time()
            rows += page_figures(cases, wine, os.path.join(release_bin, "asphost.exe"), os.path.join(bench, "pages"))
            sys.stderr.write("pages: %.0f s\n" % (time.time() - started))
    memory, ok = run([wine, exe, "memory", listing, os.path.join(out, "ours")], "memory")
    all_ok = all_ok and ok
    scan, ok = run([wine, os.path.join(release_bin, "bench_scan.exe")], "scan")
    all_ok = all_ok and ok
    # Peer rows after ours, in the order the programs ran, for each input.
    order = {name: index for index, name in enumerate(c[0] for c in cases)}
    rows.sort(key=lambda r: order[r["input"]])
    print(table(rows, cases))
    print()
    print(targets(rows, memory))
    print("\nThe request-text scan alone (bench_scan):\n" + scan.rstrip())
    if go_windows_peer and os.path.exists(os.path.join(release_bin, "bench_form.exe")):
        form_rows, peaks = form_figures(bench, release_bin, wine, node_dir, go_peer, go_windows_peer)
        form_out = os.path.join(bench, "out", "form")
        form_memory, ok = run([wine, os.path.join(release_bin, "bench_form.exe"), "memory", windows_path(form_out)], "form memory")
        all_ok = all_ok and ok
        print("\nLarge bodies, QPUploadForm (Read + SaveIn of one file) beside busboy and Go streaming to a file:\n")
        print(form_table(form_rows, peaks, form_memory))
        rows += form_rows
    wrong = [r for r in rows if r["status"].startswith("WRONG") or r["status"] == "FAILED"]
    if wrong or not all_ok:
        print("\nFAILED: %d figure(s) wrote wrong bytes or a program failed" % len(wrong))
        sys.exit(1)


if __name__ == "__main__":
    main()
