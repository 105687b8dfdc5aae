# Sends the capture's form with requests or urllib3 (the first argument) to CAPTURE_URL.
import os
import sys

url = os.environ["CAPTURE_URL"]
title, note = os.environ["CAPTURE_TITLE"], os.environ["CAPTURE_NOTE"]
upload = (os.environ["CAPTURE_FILE_NAME"], bytes.fromhex(os.environ["CAPTURE_CONTENT_HEX"]), "text/plain")
if sys.argv[1] == "requests":
    import requests
    requests.post(url, data={"title": title, "note": note}, files={"upload": upload}).raise_for_status()
else:
    import urllib3
    answer = urllib3.PoolManager().request("POST", url, fields={"title": title, "note": note, "upload": upload})
    assert answer.status == 200
