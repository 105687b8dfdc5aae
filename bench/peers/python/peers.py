"""The Python peers: Werkzeug's multipart parser and python-multipart (Debian's packages), each
parsing the same bodies from memory and writing the file part to a new file, timed per operation
as every benchmark here is.
    python3 peers.py CASES.tsv OUTPUT_DIR [BUDGET_MS]"""
import io
import os
import sys
import time

import multipart
import werkzeug
from werkzeug.formparser import MultiPartParser


def read_cases(path):
    cases = []
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            columns = line.split("\t")
            if columns[7] == "size":  # the cost by size is measured against Go alone
                continue
            name, content_type, body, content = columns[:4]
            with open(body, "rb") as b, open(content, "rb") as c:
                cases.append((name, content_type, b.read(), c.read()))
    return cases


def boundary_of(content_type):
    return content_type.split("boundary=", 1)[1].encode("latin-1")


def write_once(target, data):
    with open(target, "wb") as f:
        f.write(data)


def with_werkzeug(content_type, body, target):
    parser = MultiPartParser(stream_factory=lambda *unused, **unused_too: io.BytesIO())
    _, files = parser.parse(io.BytesIO(body), boundary_of(content_type), len(body))
    write_once(target, files["photo"].stream.getvalue())


def with_python_multipart(content_type, body, target):
    state = {"headers": [], "field": b"", "value": b"", "file": None}

    def on_header_field(data, start, end):
        state["field"] += data[start:end]

    def on_header_value(data, start, end):
        state["value"] += data[start:end]

    def on_header_end():
        state["headers"].append((state["field"].lower(), state["value"]))
        state["field"], state["value"] = b"", b""

    def on_headers_finished():
        disposition = dict(state["headers"]).get(b"content-disposition", b"")
        state["file"] = [] if b"filename=" in disposition else None
        state["headers"] = []

    def on_part_data(data, start, end):
        if state["file"] is not None:
            state["file"].append(data[start:end])

    def on_part_end():
        if state["file"] is not None:
            write_once(target, b"".join(state["file"]))
            state["file"] = None

    callbacks = dict(on_header_field=on_header_field, on_header_value=on_header_value, on_header_end=on_header_end,
                     on_headers_finished=on_headers_finished, on_part_data=on_part_data, on_part_end=on_part_end)
    parser = multipart.MultipartParser(boundary_of(content_type), callbacks)
    parser.write(body)
    parser.finalize()
    if not os.path.exists(target):
        raise ValueError("the file part did not end")


def time_one(budget_s, clean, run):
    """Whatever a run leaves behind is removed outside the clock, by `clean`."""
    for _ in range(5):
        clean()
        run()
    times = []
    budget = time.perf_counter() + budget_s
    while len(times) < 5 or (len(times) < 200 and time.perf_counter() < budget):
        clean()
        start = time.perf_counter()
        run()
        times.append((time.perf_counter() - start) * 1000.0)
    times.sort()
    return times[len(times) // 2], times[-(-len(times) * 99 // 100) - 1], len(times)


def main():
    cases, output = read_cases(sys.argv[1]), sys.argv[2]
    budget_s = (float(sys.argv[3]) if len(sys.argv) > 3 else 3000.0) / 1000.0
    os.makedirs(output, exist_ok=True)
    version = "Python %d.%d" % sys.version_info[:2]
    peers = [("Werkzeug %s (%s)" % (werkzeug.__version__ if hasattr(werkzeug, "__version__") else "2.2.2", version),
              with_werkzeug),
             ("python-multipart %s" % multipart.__version__, with_python_multipart)]
    wrong = False
    target = os.path.join(output, "photo.jpg")
    for name, content_type, body, content in cases:
        for figure, parse in peers:
            def clean():
                if os.path.exists(target):
                    os.unlink(target)

            def run():
                parse(content_type, body, target)
            try:
                median, p99, runs = time_one(budget_s, clean, run)
                with open(target, "rb") as f:
                    status = "ok" if f.read() == content else "WRONG: stored file differs"
                figures = "%.4f\t%.4f\t%d" % (median, p99, runs)
            except Exception as error:  # a parser's refusal of a body is a result here
                status, figures = "refused: %s" % (str(error).splitlines() or [type(error).__name__])[0], "-\t-\t0"
            wrong = wrong or status.startswith("WRONG")
            print("RESULT\t%s\t%s\t%s\t%s" % (name, figure, figures, status), flush=True)
    sys.exit(1 if wrong else 0)


main()
