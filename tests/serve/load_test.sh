#!/usr/bin/env bash
# The local page host under load: 16 clients at once send 2000 uploads in all to a page that stores
# each under its own name, while clients that sent part of a body and then went silent hang on.
# Every upload must be answered and stored byte for byte, the silent clients must be cut off by
# the idle timeout without holding up the others, and the server must stay up with its memory
# flat. Prints the figures.
#   load_test.sh WINE ASPHOST_EXE     (WINEPREFIX set, the DLLs registered in it)
set -u

wine=$1 asphost=$2
. "$(dirname "$0")/server.sh"
require_curl

uploads=${LOAD_UPLOADS:-2000} clients=16 silent=4 idle=3
site="$work/site" stored="$work/stored" sent="$work/sent" answers="$work/answers"
mkdir -p "$site" "$stored" "$sent" "$answers"
cat >"$site/upload.asp" <<PAGE
<%
Set up = Server.CreateObject("QPZUVOdioadFile.UploadFile")
up.TargetPath = "$(windows_path "$stored")\\"
up.MaxFileSize = 500000
answer = up.UploadFile()
If answer = "" Then Response.Write "stored " & up.TargetFileName Else Response.Write answer
%>
PAGE
for i in $(seq "$uploads"); do head -c $((1000 + RANDOM % 12000)) /dev/urandom >"$sent/f$i.bin"; done

start_server "$wine" "$asphost" "$site" --idle-timeout "$idle"
port=${url##*:}

# Clients that send the head and part of the body, then nothing: each ends when the server hangs
# up on it (0), or is given up after 20 s (124), and leaves that in a file of its own: the shell
# forgets the status of a finished job once its process id is used again, which thousands of
# processes later on a busy machine it may be.
for i in $(seq "$silent"); do
  (
    exec 3<>"/dev/tcp/127.0.0.1/$port" || { echo 2 >"$work/silent.$i"; exit; }
    printf 'POST /upload.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000\r\n\r\n--b\r\nContent-Disposition: form-data; name="upload"; filename="never.bin"\r\n\r\npartial' >&3
    timeout 20 cat <&3 >/dev/null
    echo $? >"$work/silent.$i"
  ) &
done

resident() { awk '/^VmRSS/ {print $2}' "/proc/$server/status" 2>/dev/null || echo 0; }
descriptors() { ls "/proc/$server/fd" 2>/dev/null | wc -l; }  # files and sockets the process holds open
send() { curl -s --max-time 60 -o "$answers/$1" -w '%{http_code}\n' -F "upload=@$sent/f$1.bin;filename=f$1.bin" "$url/upload.asp"; }
export -f send
export url sent answers

# The first half settles the server's heap; the memory figures compare the end with it.
half=$((uploads / 2))
started=$(date +%s.%N)
seq 1 "$half" | xargs -P "$clients" -I{} bash -c 'send {}' >"$work/codes"
before=$(resident) held_before=$(descriptors)
seq $((half + 1)) "$uploads" | xargs -P "$clients" -I{} bash -c 'send {}' >>"$work/codes"
seconds=$(echo "$(date +%s.%N) - $started" | bc 2>/dev/null || echo "?")
after=$(resident) held_after=$(descriptors)

answered=$(grep -c '^200$' "$work/codes")
[ "$answered" = "$uploads" ] || fail "$answered of $uploads uploads answered 200"
exact=0
for i in $(seq "$uploads"); do
  if [ "$(tr -d '\r\n' <"$answers/$i" 2>/dev/null)" = "stored f$i.bin" ] && cmp -s "$sent/f$i.bin" "$stored/f$i.bin"; then
    exact=$((exact + 1))
  fi
done
[ "$exact" = "$uploads" ] || fail "$exact of $uploads uploads stored exactly"
[ "$(ls "$stored" | wc -l)" = "$uploads" ] || fail "$(ls "$stored" | wc -l) files stored, $uploads expected"
kill -0 "$server" 2>/dev/null || fail "the server is gone"

cut_off=0
for i in $(seq "$silent"); do
  for _ in $(seq 25); do [ -s "$work/silent.$i" ] && break; sleep 1; done
  [ "$(cat "$work/silent.$i" 2>/dev/null)" = 0 ] && cut_off=$((cut_off + 1))
done
[ "$cut_off" = "$silent" ] || fail "$cut_off of $silent silent clients cut off by the idle timeout"
[ "$(curl -s -o /dev/null -w '%{http_code}' "$url/upload.asp")" = 200 ] || fail "the server does not answer afterwards"

growth=$((after - before))
[ "$growth" -lt 16384 ] || fail "the server's resident memory grew by $growth KiB"
[ "$held_after" -le $((held_before + 4)) ] || fail "the server holds $held_after descriptors, $held_before after the first half"
echo "load: $uploads uploads from $clients clients, $answered answered, $exact stored exactly;" \
     "$cut_off of $silent silent clients cut off; resident after the first half $before KiB, at the end $after KiB" \
     "($growth KiB); descriptors $held_before -> $held_after; ${seconds} s in all"
[ "$failures" = 0 ] && echo PASS || { tail -5 "$work/errors"; exit 1; }
