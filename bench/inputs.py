"""The bodies that every benchmark program parses, written once per run with their expected file
content, and the case list (cases.tsv) that the programs read.

cases.tsv columns: name, content type, body file, expected content file, what our component
answers ("file", or "file, or refused..." where a refusal is right too), field name and value file
for the field lookup, and "size" for the smaller browser bodies of the cost by size (which only
ours, the floor and Go run) or "all"."""
import os
import random

TOTAL = 512000
SIZES = (16000, 64000, 128000, 256000)  # the cost by size, beside the browser body of TOTAL
FIELD = b"comment"
CLIENT_PATH = b"photo.jpg"  # as browsers send it now: the name without folders


def boundary(rng):
    alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    return ("----WebKitFormBoundary" + "".join(rng.choice(alnum) for _ in range(16))).encode()


def field_part(b, name, value):
    return (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"" + name + b"\"\r\n\r\n" + value + b"\r\n")


def file_head(b):
    return (b"--" + b + b"\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"" + CLIENT_PATH +
            b"\"\r\nContent-Type: image/jpeg\r\n\r\n")


def closing(b):
    return b"\r\n--" + b + b"--\r\n"


def body_of(b, value, content_of, finished=True, total=TOTAL):
    """A body of `total` bytes: the text field, then the file part whose content fills the rest."""
    head = field_part(b, FIELD, value) + file_head(b)
    tail = closing(b) if finished else b""
    content = content_of(total - len(head) - len(tail))
    return head + content + tail, content


def random_bytes(rng, n, without=b""):
    allowed = [x for x in range(256) if x not in without]
    return bytes(rng.choice(allowed) for _ in range(n)) if without else rng.randbytes(n)


def repeated(unit, n):
    return (unit * (n // len(unit) + 1))[:n]


def make(directory):
    rng = random.Random(20261218)
    b = boundary(rng)
    content_type = "multipart/form-data; boundary=" + b.decode()
    long_value = bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(40000))
    cases = [
        # name, field value, content maker, finished, what our component answers, body size, kind
        ("browser", b"hello", lambda n: random_bytes(rng, n), True, "file"),
        # The file's header lies beyond position 32767, where a 16-bit position would overflow.
        ("long field", long_value, lambda n: random_bytes(rng, n), True, "file, or refused for the overflow"),
        ("all CR LF", b"hello", lambda n: repeated(b"\r\n", n), True, "file"),
        ("near boundary", b"hello", lambda n: repeated(b"\r\n--" + b[:-1], n), True, "file"),
        ("no CR LF", b"hello", lambda n: random_bytes(rng, n, without=b"\r\n"), True, "file"),
        ("no closing delimiter", b"hello", lambda n: random_bytes(rng, n), False, "file"),
    ]
    cases = [case + (TOTAL, "all") for case in cases]
    cases += [("browser %d KB" % (size // 1000), b"hello", lambda n: random_bytes(rng, n), True, "file", size, "size")
              for size in SIZES]
    os.makedirs(directory, exist_ok=True)
    rows = []
    for index, (name, value, content_of, finished, ours, total, kind) in enumerate(cases):
        body, content = body_of(b, value, content_of, finished, total)
        stem = os.path.join(os.path.abspath(directory), "case%d" % index)
        for suffix, data in ((".body", body), (".content", content), (".field", value)):
            with open(stem + suffix, "wb") as f:
                f.write(data)
        rows.append((name, content_type, stem + ".body", stem + ".content", ours, FIELD.decode(), stem + ".field",
                     kind))
    write_listing(directory, "cases", rows)
    return rows


def write_listing(directory, stem, rows):
    """STEM.tsv, and the same list with Wine's paths as STEM-windows.tsv for the peer that runs under Wine."""
    with open(os.path.join(directory, stem + ".tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")
    with open(os.path.join(directory, stem + "-windows.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(windows_path(x) if x.startswith("/") else x for x in row) + "\n")


def rotated(rows, shift):
    """The full-size bodies begun at a different one in each round, the bodies by size after them: a
    program's later bodies meet a heap that the earlier ones have used, and that costs some of them
    a few tenths of a millisecond, so no body should always come first."""
    full = [row for row in rows if row[7] != "size"]
    shift %= len(full)
    return full[shift:] + full[:shift] + [row for row in rows if row[7] == "size"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")
