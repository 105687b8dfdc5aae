#!/usr/bin/env python3
"""Captures the same small form as real HTTP clients send it, as fixtures for the replay tests.

Each client posts to a listener on 127.0.0.1, which keeps the request's Content-Type and body as
captures/CLIENT.http ("Content-Type: ..." CR LF CR LF, then the body byte for byte). The tests
replay these files; they never need the clients themselves.

To capture again (Debian 12, as root; the packages are for this script only, not for the tests):
    apt-get install mono-devel golang-go libhttpmime-java libhttpclient-java default-jdk-headless \
        python3-requests python3-urllib3 curl nodejs npm
    /usr/bin/python3 tests/clients/capture.py
It installs the npm packages form-data and axios into a temporary folder, and writes each client's
version into captures/clients.txt. A client that is missing is skipped with a note; its old capture
stays.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SENDERS = os.path.join(HERE, "senders")
CAPTURES = os.path.join(HERE, "captures")

# The form every client sends: two fields and one file.
TITLE = "Zo\u00eb \u65e5\u672c"
NOTE = "line 1\nline 2"          # a bare LF, kept or changed as each client does
FILE_NAME = "Zo\u00eb \u65e5\u672c.txt"
QUOTE_NAME = 'q"uote;semi\\back.txt'  # what .NET's WebClient writes between quotes unescaped
CONTENT = b'A\r\n\x00\xff"\r\nB'  # a quote and CR LF, as a file's content may hold them


def read_request(connection):
    """The request's head and body (Content-Length or chunked), answering 100 Continue when asked."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = connection.recv(65536)
        if not piece:
            raise RuntimeError("the client closed before its head ended")
        data += piece
    head, rest = data.split(b"\r\n\r\n", 1)
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    if headers.get("expect", "").lower() == "100-continue":
        connection.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")

    def more():
        piece = connection.recv(65536)
        if not piece:
            raise RuntimeError("the client closed inside its body")
        return piece

    if "chunked" in headers.get("transfer-encoding", "").lower():
        body = b""
        while True:
            while b"\r\n" not in rest:
                rest += more()
            size_line, rest = rest.split(b"\r\n", 1)
            size = int(size_line.split(b";")[0], 16)
            while len(rest) < size + 2:
                rest += more()
            body += rest[:size]
            rest = rest[size + 2:]
            if size == 0:
                return headers, body
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        rest += more()
    return headers, rest[:length]


class Listener:
    """Takes one request at a time on 127.0.0.1 and keeps the last one's Content-Type and body."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.server.settimeout(120)
        self.url = "http://127.0.0.1:%d/upload" % self.server.getsockname()[1]

    def take_one(self, result):
        try:
            connection, _ = self.server.accept()
            with connection:
                connection.settimeout(60)
                headers, body = read_request(connection)
                connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                   b"Connection: close\r\n\r\nok")
                result["capture"] = (headers.get("content-type", ""), body)
        except Exception as error:  # reported by the caller
            result["error"] = error


def capture(listener, name, command, env=None, cwd=None):
    result = {}
    taker = threading.Thread(target=listener.take_one, args=(result,))
    taker.start()
    run = subprocess.run(command, env=env, cwd=cwd, capture_output=True, timeout=180)
    taker.join(130)
    if run.returncode != 0 or "capture" not in result:
        sys.exit("%s failed: %s %s %s" % (name, run.returncode, run.stderr.decode(errors="replace")[-2000:],
                                           result.get("error", "")))
    content_type, body = result["capture"]
    with open(os.path.join(CAPTURES, name + ".http"), "wb") as out:
        out.write(b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body)
    print("captured %s: %d bytes" % (name, len(body)))


def version(command, cwd=None):
    try:
        run = subprocess.run(command, capture_output=True, text=True, timeout=60, cwd=cwd)
    except OSError:
        return None
    text = (run.stdout + run.stderr).strip().splitlines()
    return text[0].strip() if run.returncode == 0 and text else None


def main():
    os.makedirs(CAPTURES, exist_ok=True)
    listener = Listener()
    work = tempfile.mkdtemp(prefix="capture-")
    env = dict(os.environ, CAPTURE_URL=listener.url, CAPTURE_TITLE=TITLE, CAPTURE_NOTE=NOTE,
               CAPTURE_FILE_NAME=FILE_NAME, CAPTURE_CONTENT_HEX=CONTENT.hex(), GOCACHE=os.path.join(work, "go"),
               GO111MODULE="off")
    versions = {}
    index = os.path.join(CAPTURES, "clients.txt")
    if os.path.exists(index):
        for line in open(index, encoding="utf-8"):
            name, _, text = line.rstrip("\n").partition(": ")
            versions[name] = text

    def take(name, what, command, **options):
        if what is None:
            print("skipped %s: not installed" % name)
            return
        capture(listener, name, command, **options)
        versions[name] = what

    # curl: --form-string sends the values as they stand.
    content_file = os.path.join(work, "content.bin")
    with open(content_file, "wb") as out:
        out.write(CONTENT)
    curl = version(["curl", "--version"])
    take("curl", curl and " ".join(curl.split()[:2]),
         ["curl", "-sS", "-o", "/dev/null", "--form-string", "title=" + TITLE, "--form-string", "note=" + NOTE,
          "-F", "upload=@%s;filename=%s;type=text/plain" % (content_file, FILE_NAME), listener.url])

    python = "/usr/bin/python3"
    take("python-requests", version([python, "-c", "import requests; print('requests', requests.__version__)"]),
         [python, os.path.join(SENDERS, "python_send.py"), "requests"], env=env)
    take("python-urllib3", version([python, "-c", "import urllib3; print('urllib3', urllib3.__version__)"]),
         [python, os.path.join(SENDERS, "python_send.py"), "urllib3"], env=env)

    if shutil.which("go"):
        take("go-mime-multipart", version(["go", "version"]), ["go", "run", os.path.join(SENDERS, "send.go")], env=env)

    if shutil.which("node"):
        take("node-fetch", "Node.js " + version(["node", "--version"]) + " fetch, FormData",
             ["node", os.path.join(SENDERS, "fetch.mjs")], env=env)
        node_work = os.path.join(work, "node")
        os.makedirs(node_work)
        for sender in ("form_data.cjs", "axios.cjs"):
            shutil.copy(os.path.join(SENDERS, sender), node_work)
        subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error", "form-data", "axios"],
                       cwd=node_work, check=True, capture_output=True)

        def package(name):
            return version(["node", "-p", "require('%s/package.json').version" % name], cwd=node_work)

        take("node-form-data", "form-data %s (Node.js http)" % package("form-data"), ["node", "form_data.cjs"],
             env=env, cwd=node_work)
        take("node-axios", "axios %s with Node.js's FormData" % package("axios"), ["node", "axios.cjs"],
             env=env, cwd=node_work)

    jars = ["httpmime", "httpclient", "httpcore", "commons-logging", "commons-codec"]
    classpath = ":".join("/usr/share/java/%s.jar" % jar for jar in jars)
    if shutil.which("javac") and all(os.path.exists(p) for p in classpath.split(":")):
        subprocess.run(["javac", "-d", work, "-cp", classpath, os.path.join(SENDERS, "Send.java")], check=True)
        httpmime = "httpmime " + version(["dpkg-query", "-W", "-f", "${Version}", "libhttpmime-java"])
        for mode in ("STRICT", "BROWSER_COMPATIBLE", "RFC6532"):
            take("java-httpmime-" + mode.lower().replace("_", "-"), "%s, HttpMultipartMode.%s" % (httpmime, mode),
                 ["java", "-cp", work + ":" + classpath, "Send", mode], env=env)

    if shutil.which("mcs") and shutil.which("mono"):
        mono = " ".join(version(["mono", "--version"]).split()[:5])  # "Mono JIT compiler version N"
        for program, references in (("HttpClientSend", ["-r:System.Net.Http"]), ("WebClientSend", [])):
            subprocess.run(["mcs", "-nologo", "-out:" + os.path.join(work, program + ".exe")] + references +
                           [os.path.join(SENDERS, program + ".cs")], check=True)
        take("mono-httpclient", mono + ", HttpClient, MultipartFormDataContent",
             ["mono", os.path.join(work, "HttpClientSend.exe")], env=env)
        for name, file_name in (("mono-webclient", FILE_NAME), ("mono-webclient-quote", QUOTE_NAME)):
            folder = os.path.join(work, name)
            os.makedirs(folder)
            with open(os.path.join(folder, file_name), "wb") as out:
                out.write(CONTENT)
            take(name, mono + ", WebClient.UploadFile",
                 ["mono", os.path.join(work, "WebClientSend.exe"), os.path.join(folder, file_name)], env=env)

    with open(index, "w", encoding="utf-8") as out:
        for name in sorted(versions):
            out.write("%s: %s\n" % (name, versions[name]))
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
