"""Runs every benchmark on the same bodies and prints one table (Markdown), then the targets.
Started by ./dev bench, which builds, installs the peers and sets Wine's environment:
    python3 bench/run.py BUILD_DIR RELEASE_BIN WINE NODE_DIR GO_PEER"""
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


def main():
    build, release_bin, wine, node_dir, go_peer = sys.argv[1:6]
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
    wrong = [r for r in rows if r["status"].startswith("WRONG")]
    if wrong or not all_ok:
        print("\nFAILED: %d figure(s) wrote wrong bytes or a program failed" % len(wrong))
        sys.exit(1)


main()
