#!/usr/bin/env python3
"""Clients that attack the page host, over raw sockets on 127.0.0.1: device names, slow heads and
bodies, too many connections, oversized heads, requests without a host, control characters for the
log, pipelined requests and pipelined pages under load, bodies in flight and trickled bodies, clients
that do not read their answers. Every wait is bounded; each broken expectation prints a FAIL line.

  hostile_clients.py main PORT LOG SPOOL_DIR PID   (the server, process PID, runs with --header-timeout 3
                                                --body-timeout 2 --send-timeout 2 --max-body 1000000
                                                --body-budget 1; SPOOL_DIR holds its temporary folder; the
                                                site holds big.txt, 10 MB)
  hostile_clients.py caps PORT MOST PER_CLIENT (the server runs with those caps)
"""
import concurrent.futures
import glob
import os
import socket
import sys
import threading
import time

failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message, flush=True)


def check(condition, message):
    if not condition:
        fail(message)


class Client:
    def __init__(self, port, timeout=10):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, data):
        self.socket.sendall(data)

    def _more(self):
        data = self.socket.recv(65536)
        if not data:
            raise EOFError
        self.buffer += data

    def response(self):
        """(status code, headers dict with lower-case names, body) of the next answer."""
        while b"\r\n\r\n" not in self.buffer:
            self._more()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        if lines[0].split()[1] == "100":
            return self.response()
        length = int(headers.get("content-length", "0"))
        while len(self.buffer) < length:
            self._more()
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return int(lines[0].split()[1]), headers, body

    def closed(self):
        """True when the server closes (cleanly) with nothing more sent."""
        try:
            return self.socket.recv(65536) == b"" and self.buffer == b""
        except (ConnectionResetError, socket.timeout):
            return False

    def close(self):
        self.socket.close()


def get(port, target, timeout=10):
    client = Client(port, timeout)
    try:
        client.send(b"GET " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        return client.response()
    finally:
        client.close()


def status(port, target, timeout=10):
    try:
        return get(port, target, timeout)[0]
    except (OSError, EOFError) as error:
        return repr(error)


def post_head(length, target=b"/echo.asp"):
    return (b"POST " + target + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/octet-stream\r\n"
            b"Content-Length: " + str(length).encode() + b"\r\n\r\n")


def devices(port):
    # Answered at once, never opened: a device would hang the request and the page lock with it.
    targets = [b"/COM1.asp", b"/AUX.html", b"/nul.txt", b"/con", b"/PRN.asp", b"/lpt9.js", b"/com0.asp",
               b"/sub/con/x.html", b"/aux/default.asp", b"/Nul%20.txt", b"/com%C2%B9.asp", b"/CONIN$",
               b"/conout$.asp", b"/clock$.html", b"/%63om2.asp"]
    for target in targets:
        code = status(port, target, timeout=5)
        check(code == 404, "GET %s answered %s, not 404" % (target.decode(), code))
    with concurrent.futures.ThreadPoolExecutor(70) as pool:
        codes = list(pool.map(lambda _: status(port, b"/AUX.html", timeout=10), range(70)))
    check(codes.count(404) == 70, "70 requests for /AUX.html at once: %s" % sorted(set(map(str, codes))))
    check(status(port, b"/echo.asp") == 200, "a page does not run after the device names")


def large_heads(port):
    cases = [
        ("70 KB of headers in one piece", b"GET / HTTP/1.1\r\nX-Big: " + b"a" * 70000 + b"\r\n\r\n"),
        ("64 KiB of header lines without an end", b"GET / HTTP/1.1\r\n" + b"X-Line: 0123456789\r\n" * 3400),
        ("a head one byte over the limit", b"GET / HTTP/1.1\r\nX: " + b"a" * (65536 - 22) + b"\r\n\r\n"),
    ]
    for what, head in cases:
        client = Client(port)
        try:
            client.send(head)
            code, _, _ = client.response()
            check(code == 431, "%s: answered %s, not 431" % (what, code))
            check(client.closed(), "%s: the connection is not closed" % what)
        except (OSError, EOFError) as error:
            fail("%s: %r" % (what, error))
        finally:
            client.close()
    fits = b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * (65536 - 32) + b"\r\n\r\n"
    check(len(fits) == 65536, "the test's own head is not 64 KiB")
    client = Client(port)
    client.send(fits)
    check(client.response()[0] == 200, "a head of exactly 64 KiB is refused")
    client.close()


def log_lines(port, log):
    forged = [b"GET /a\x1b[2J\x1b]0;owned\x07 HTTP/1.1\r\n\r\n", b"G\x1bT / HTTP/1.1\r\n\r\n",
              b"GET /a\r\nFORGED / 200 0 bytes 0 ms HTTP/1.1\r\n\r\n",
              b"GET / HTTP/1.1\r\nX-Log: a\nFORGED / 200 0 bytes 0 ms\r\n\r\n"]
    for request in forged:
        client = Client(port)
        client.send(request)
        code = client.response()[0]
        check(code == 400, "%r answered %s, not 400" % (request[:20], code))
        client.close()
    check(status(port, b"/caf\xc3\xa9\\x.html") == 403, "a backslash in the path is not refused")
    time.sleep(0.5)
    with open(log, "rb") as lines:
        text = lines.read()
    check(not any(byte < 0x20 and byte != 0x0a or byte >= 0x7f for byte in text), "the log holds a control byte")
    check(b"\nFORGED" not in text, "a request forged a log line")
    check(b"GET /caf\\xc3\\xa9\\\\x.html 403" in text, "the path's bytes are not escaped in the log")


def pipelined(port):
    def exchange(requests):
        client = Client(port)
        try:
            client.send(b"".join(requests))
            answers = []
            for _ in requests:
                try:
                    answers.append(client.response())
                except EOFError:
                    break
            return answers, client.closed()
        finally:
            client.close()

    get_one = b"GET /echo.asp?n=1 HTTP/1.1\r\nHost: x\r\n\r\n"
    get_two = b"GET /echo.asp?n=2 HTTP/1.1\r\nHost: x\r\n\r\n"
    answers, closed = exchange([get_one, get_two])
    check([a[0] for a in answers] == [200, 200], "two pipelined GETs: %s" % [a[0] for a in answers])
    check(len(answers) == 2 and b"GET 0 n=1" in answers[0][2] and b"GET 0 n=2" in answers[1][2],
          "two pipelined GETs are not answered in order")
    check(len(answers) == 2 and "connection" not in answers[0][1] and answers[1][1].get("connection") == "close",
          "only the last pipelined answer should close the connection")
    check(closed, "the connection is not closed after the last pipelined answer")

    answers, closed = exchange([post_head(5) + b"abcde", get_two, b"GET /\x01 HTTP/1.1\r\n\r\n"])
    check([a[0] for a in answers] == [200, 200, 400], "POST, GET and a malformed request pipelined: %s"
          % [a[0] for a in answers])
    check(len(answers) > 1 and b"POST 5" in answers[0][2], "the pipelined POST's body is not whole")
    check(closed, "the connection is not closed after the refused pipelined request")

    answers, closed = exchange([get_one.replace(b"Host: x", b"Host: x\r\nConnection: close"), get_two])
    check([a[0] for a in answers] == [200], "a request after Connection: close is answered: %s" % len(answers))
    check(closed, "after Connection: close the connection is not closed cleanly")

    answers, closed = exchange([get_one.replace(b"HTTP/1.1", b"HTTP/1.0"), get_two])
    check([a[0] for a in answers] == [200], "HTTP/1.0 keeps the connection: %s" % len(answers))


def drip(port, data, results, index, interval, limit, first=b""):
    """Sends `first` at once, then `data` a byte every `interval` s until the server answers; records
    (status, seconds, closed)."""
    started = time.monotonic()
    try:
        client = Client(port, timeout=limit)
        client.send(first)
        client.socket.settimeout(interval)
        for byte in data:
            client.send(bytes([byte]))
            try:
                if client.socket.recv(65536, socket.MSG_PEEK):
                    break
            except socket.timeout:
                pass
            if time.monotonic() - started > limit:
                break
        client.socket.settimeout(limit)
        code = client.response()[0]
        results[index] = (code, time.monotonic() - started, client.closed())
        client.close()
    except (OSError, EOFError) as error:
        results[index] = (repr(error), time.monotonic() - started, False)


def slow_clients(port):
    # 80 clients drip their heads a byte a second; a normal client is served all the while, and
    # each dripper is cut off by the head's deadline (3 s), long before the idle timeout (30 s).
    head = b"GET /echo.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"s" * 100 + b"\r\n\r\n"
    results = [None] * 80
    threads = [threading.Thread(target=drip, args=(port, head, results, i, 1.0, 20)) for i in range(80)]
    for thread in threads:
        thread.start()
    time.sleep(1.0)
    served = [status(port, b"/echo.asp", timeout=5) for _ in range(4)]
    check(served == [200] * 4, "a normal client beside 80 slow ones got %s" % served)
    for thread in threads:
        thread.join(30)
    cut = [r for r in results if r and r[0] == 408 and r[1] < 10 and r[2]]
    check(len(cut) == 80, "%d of 80 slow heads answered 408 and closed within 10 s: %s"
          % (len(cut), sorted(set(str(r[0]) for r in results if r))))

    # A body dripped a byte every 0.5 s gets the body's time (2 s at this length), not the idle timeout.
    client = Client(port)
    client.send(post_head(100))
    started = time.monotonic()
    client.socket.settimeout(0.5)
    code = None
    while time.monotonic() - started < 15 and code is None:
        try:
            client.send(b"x")
            if client.socket.recv(1, socket.MSG_PEEK):
                client.socket.settimeout(10)
                code = client.response()[0]
        except socket.timeout:
            pass
        except (OSError, EOFError):
            break
    took = time.monotonic() - started
    check(code == 408 and took < 8, "a dripped body answered %s after %.1f s, not 408 after its 2 s" % (code, took))
    client.close()


def spool_files(spool_dir):
    return glob.glob(os.path.join(spool_dir, "**", "asphost-*.body"), recursive=True)


def bodies_in_flight(port, spool_dir, log):
    # With --max-body 1000000 the budget is that much. A body that waits in a temporary file holds
    # only what it has sent: beside a stalled body of 900000 bytes with 700000 sent, a second one is
    # refused once its own bytes pass the 300000 left, and a smaller one fits.
    before = len(spool_files(spool_dir))
    stalled = Client(port)
    stalled.send(post_head(900000) + b"x" * 700000)
    time.sleep(0.5)
    check(len(spool_files(spool_dir)) == before + 1, "the stalled body is not in a temporary file: %s" % spool_files(spool_dir))
    second = Client(port)
    try:
        second.send(post_head(600000) + b"w" * 400000)
        code = second.response()[0]
    except (OSError, EOFError) as error:
        code = repr(error)
    check(code == 503, "a body over the budget beside another answered %s, not 503" % code)
    second.close()
    small = Client(port)
    small.send(post_head(200000) + b"y" * 200000)
    code, _, body = small.response()
    check(code == 200 and b"POST 200000" in body, "a body within the budget answered %s %r" % (code, body[:40]))
    small.close()
    stalled.send(b"x" * (900000 - 700000))
    code, _, body = stalled.response()
    check(code == 200 and b"POST 900000" in body, "the stalled body, once whole, answered %s %r" % (code, body[:40]))
    stalled.close()
    alone = Client(port)
    alone.send(post_head(1000000) + b"z" * 1000000)
    code, _, body = alone.response()
    check(code == 200 and b"POST 1000000" in body, "a body of the whole budget, alone, answered %s" % code)
    alone.close()

    # A client that goes part way through its body leaves a line: what it sent of what it announced.
    gone = Client(port)
    gone.send(post_head(5000, b"/echo.asp?gone") + b"g" * 1234)
    time.sleep(0.3)
    gone.close()
    time.sleep(0.5)
    with open(log, "rb") as lines:
        check(b"POST /echo.asp gone 1234 of 5000 body bytes" in lines.read(), "no log line for the body cut off")
    time.sleep(0.5)
    check(len(spool_files(spool_dir)) == before, "temporary files are left: %s" % spool_files(spool_dir))


def trickled_bodies(port):
    # 16 clients announce bodies of the whole budget and send a byte every 0.5 s: past the grace
    # (2 s) each falls below the least rate and gets 408, and while they trickle they hold so
    # little of the budget that a real body beside them is taken.
    results = [None] * 16
    threads = [threading.Thread(target=drip, args=(port, b"t" * 1000, results, i, 0.5, 20, post_head(1000000)))
               for i in range(16)]
    for thread in threads:
        thread.start()
    time.sleep(1.0)
    beside = Client(port, timeout=20)
    beside.send(post_head(900000) + b"b" * 900000)
    code, _, body = beside.response()
    check(code == 200 and b"POST 900000" in body, "a body beside 16 trickled ones answered %s %r" % (code, body[:40]))
    beside.close()
    for thread in threads:
        thread.join(30)
    cut = [r for r in results if r and r[0] == 408 and r[1] < 10 and r[2]]
    check(len(cut) == 16, "%d of 16 trickled bodies answered 408 and closed within 10 s: %s"
          % (len(cut), sorted(set(str(r) for r in results))))


def hosts(port):
    # RFC 9112: an HTTP/1.1 request names its host exactly once; HTTP/1.0 need not name it.
    cases = [(b"GET / HTTP/1.1\r\n\r\n", 400), (b"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400),
             (b"GET / HTTP/1.1\r\nHOST: a\r\n\r\n", 200), (b"GET / HTTP/1.0\r\n\r\n", 200)]
    for request, expected in cases:
        client = Client(port)
        try:
            client.send(request)
            code = client.response()[0]
        except (OSError, EOFError) as error:
            code = repr(error)
        client.close()
        check(code == expected, "%r answered %s, not %s" % (request, code, expected))


def pipelined_pages(port):
    # 24 clients at once, each sending 40 short page requests in one go: every answer comes, in
    # order, with no connection left waiting for an answer that finished unseen.
    def run(index):
        client = Client(port, timeout=60)
        try:
            requests = [b"GET /echo.asp?c=%d&n=%d HTTP/1.1\r\nHost: x\r\n\r\n" % (index, n) for n in range(40)]
            client.send(b"".join(requests))
            answers = []
            for n in range(40):
                code, _, body = client.response()
                answers.append(code == 200 and body.endswith(b"c=%d&n=%d" % (index, n)))
            return answers.count(True)
        except (OSError, EOFError) as error:
            return repr(error)
        finally:
            client.close()
    with concurrent.futures.ThreadPoolExecutor(24) as pool:
        counts = list(pool.map(run, range(24)))
    check(counts == [40] * 24, "pipelined pages under load, answers in order per client: %s" % counts)


def non_readers(port, pid, send_seconds):
    # 100 clients ask for a 10 MB file and read nothing: the host holds a piece per client, not
    # the file, and closes each once it has taken nothing for the send deadline.
    def resident():
        with open("/proc/%d/status" % pid) as status_file:
            for line in status_file:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
        return -1
    clients = []
    for _ in range(100):
        client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        client.connect(("127.0.0.1", port))
        client.sendall(b"GET /big.txt HTTP/1.1\r\nHost: x\r\n\r\n")
        clients.append(client)
    time.sleep(1.5)
    megabytes = resident()
    check(0 < megabytes < 100, "the host holds %d MB with 100 clients not reading a 10 MB file" % megabytes)
    check(status(port, b"/index.html") == 200, "a client beside 100 that do not read is not served")
    time.sleep(send_seconds + 1.5)
    # Closed: the connection ends before the whole file came (what it holds is what the host had
    # handed to the system before the deadline).
    closed = answered = 0
    for client in clients:
        client.settimeout(2)
        try:
            piece = client.recv(1 << 20)
            answered += piece.startswith(b"HTTP/1.1 200 OK\r\n")
            received = 0
            while piece:
                received += len(piece)
                piece = client.recv(1 << 20)
            closed += received < 10000000
        except ConnectionResetError:
            closed += 1
        except socket.timeout:
            pass
        client.close()
    check(answered == 100, "%d of 100 clients that did not read were answered 200" % answered)
    check(closed == 100, "%d of 100 clients that did not read were closed after the send deadline" % closed)


def caps(port, most, per_client):
    held = min(most, per_client)
    idle = [Client(port) for _ in range(held)]
    time.sleep(0.5)
    started = time.monotonic()
    refused = 0
    for _ in range(20):
        client = Client(port, timeout=5)
        try:
            code = client.response()[0]
            refused += code == 503 and client.closed()
        except (OSError, EOFError):
            pass
        client.close()
    took = time.monotonic() - started
    check(refused == 20, "%d of 20 connections over the cap answered 503 and closed" % refused)
    check(took < 10, "20 refusals took %.1f s: the listener stalls on them" % took)
    for client in idle:
        client.close()
    time.sleep(0.5)
    check(status(port, b"/echo.asp") == 200, "no request is served once the idle connections are gone")


def main():
    mode, port = sys.argv[1], int(sys.argv[2])
    if mode == "main":
        log, spool_dir, pid = sys.argv[3], sys.argv[4], int(sys.argv[5])
        for step in (devices, large_heads, hosts, pipelined, slow_clients, trickled_bodies, pipelined_pages):
            step(port)
        log_lines(port, log)
        bodies_in_flight(port, spool_dir, log)
        non_readers(port, pid, 2)
    else:
        caps(port, int(sys.argv[3]), int(sys.argv[4]))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
