"""Pieces of files posted to the chunked example page on two page hosts at once, as a web garden
receives them: a Dropzone upload and a Flow upload, their pieces shuffled, six at a time, each piece
to one host or the other, a few twice. Flow's test GET is asked of the other host before and after
each piece. Prints FAIL lines for what went wrong, and the names of the files the last pieces saved.
   chunks_client.py URL_A URL_B SCRATCH_FOLDER"""
import concurrent.futures
import json
import os
import random
import sys
import urllib.error
import urllib.parse
import urllib.request

url_a, url_b, scratch = sys.argv[1:4]
hosts = [url_a, url_b]
failures = []
BOUNDARY = "----chunksClientBoundary4kq8"


def multipart(fields, file_name, content):
    body = b""
    for name, value in fields.items():
        body += f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode()
    body += (f'--{BOUNDARY}\r\nContent-Disposition: form-data; name="file"; filename="{file_name}"\r\n'
             f"Content-Type: application/octet-stream\r\n\r\n").encode() + content + b"\r\n"
    return body + f"--{BOUNDARY}--\r\n".encode()


def request(url, body=None, query=None):
    if query:
        url += "?" + urllib.parse.urlencode(query)
    headers = {"Content-Type": f"multipart/form-data; boundary={BOUNDARY}"} if body is not None else {}
    try:
        with urllib.request.urlopen(urllib.request.Request(url, data=body, headers=headers), timeout=120) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def dropzone_pieces(identifier, content, chunk):
    count = max(1, -(-len(content) // chunk))
    for index in range(count):
        fields = {"dzuuid": identifier, "dzchunkindex": index, "dztotalfilesize": len(content), "dzchunksize": chunk,
                  "dztotalchunkcount": count, "dzchunkbyteoffset": index * chunk}
        yield fields, None, content[index * chunk:(index + 1) * chunk]


def flow_pieces(identifier, name, content, chunk):
    count = max(1, len(content) // chunk)  # forceChunkSize off: the last piece takes the rest
    for index in range(count):
        end = len(content) if index == count - 1 else (index + 1) * chunk
        fields = {"flowChunkNumber": index + 1, "flowChunkSize": chunk, "flowCurrentChunkSize": end - index * chunk,
                  "flowTotalSize": len(content), "flowIdentifier": identifier, "flowFilename": name,
                  "flowRelativePath": name, "flowTotalChunks": count}
        yield fields, fields, content[index * chunk:end]


def send(job):
    number, (fields, test, content), name = job
    host, other = hosts[number % 2], hosts[(number + 1) % 2]
    if test:
        code, _ = request(other, query=test)
        if code not in (200, 204):
            failures.append(f"the test of piece {fields['flowChunkNumber']} answered {code}")
    code, text = request(host, multipart(fields, name, content))
    if code != 200:
        failures.append(f"a piece of {name} answered {code}: {text}")
        return None
    if test:
        code, _ = request(other, query=test)
        if code not in (200, 204):  # 204 once the upload is finished: a finished upload keeps no record
            failures.append(f"the test after piece {fields['flowChunkNumber']} answered {code}")
    return json.loads(text).get("saved")


random.seed(7)
uploads = {"garden.bin": os.urandom(3 * 1024 * 1024 + 12345), "flowed.bin": os.urandom(2 * 1024 * 1024 + 777)}
jobs = [(piece, "garden.bin") for piece in dropzone_pieces("5d1c0e6a-garden", uploads["garden.bin"], 128 * 1024)]
jobs += [(piece, "flowed.bin") for piece in flow_pieces("2097929-flowedbin", "flowed.bin", uploads["flowed.bin"], 100000)]
random.shuffle(jobs)
# The first four pieces sent twice, the second time to the other host: each is accepted once (sent
# early, while their uploads lack many other pieces, so that neither is finished by then).
jobs = [job for at, job in enumerate(jobs) for _ in range(2 if at < 4 else 1)]
numbered = [(number, piece, name) for number, (piece, name) in enumerate(jobs)]
with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
    saved = [name for name in pool.map(send, numbered) if name]

for name, content in uploads.items():
    with open(os.path.join(scratch, name), "wb") as original:
        original.write(content)
if sorted(saved) != sorted(uploads):
    failures.append(f"the last pieces saved {saved}, not one file of each upload")

# A hostile identifier is refused by the page with 415, and a piece of another total disagrees.
code, text = request(url_a, multipart({"dzuuid": "..\\..\\x", "dzchunkindex": 0, "dztotalfilesize": 1, "dzchunksize": 1,
                                       "dztotalchunkcount": 1}, "x.bin", b"x"))
if code != 415 or "identifier" not in text:
    failures.append(f"a hostile identifier answered {code}: {text}")

for failure in failures:
    print(f"FAIL: {failure}")
print("\n".join(saved))
sys.exit(1 if failures else 0)
