// Makes the seed corpus of every fuzz target: bodies as Chromium, curl, Firefox and old Internet
// Explorer send them, adversarial bodies (all CR LF, bytes next to the boundary, no CR LF at all, a
// file part that never closes, far positions, hostile names), generated bodies and mutations of them,
// each under a few settings; names and paths for the name and directory targets; request heads for the page host's.
//   fuzz_seeds DIR     writes DIR/scan, DIR/field, DIR/name, DIR/directory, DIR/request, DIR/form and DIR/chunks
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "multipart.h"

namespace {

using upload::fuzz::Build;
using upload::fuzz::Field;
using upload::fuzz::FileField;
using upload::fuzz::Form;

namespace fs = std::filesystem;

class Corpus {
 public:
  explicit Corpus(fs::path directory) : directory_(std::move(directory)) {
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void Add(const std::string& input) {
    std::ofstream(directory_ / ("seed-" + std::to_string(count_++)), std::ios::binary) << input;
  }
  int Count() const { return count_; }

 private:
  fs::path directory_;
  int count_ = 0;
};

// Form-like and hostile client names.
const char* const kClientNames[] = {
    "photo.jpg", "C:\\Documents and Settings\\me\\My Documents\\photo.jpg", "notes.txt", "/home/me/report.pdf",
    "a/b.txt", "C:\\dir\\", "", "shell.asp", "shell.ASP", "shell.asp;.jpg", "shell.asp.", "shell.asp ",
    "shell.asp::$DATA", "CON", "con.txt", "COM1.log", "LPT\xb9", "..", ".", "..\\..\\win.ini", "%2e%2e%5c",
    "\\\\server\\share\\x.cer", "\\\\?\\C:\\x\\y.asa", "C:x.jpg", ("a\x01" "b.txt"), "R&D's <b>.txt",
    "\xe9t\xe9.doc", "photo.jpg.asp", "photo.asp.jpg", "pwn.asp1", "x.aspx1", "x.aspxyz", "x.a sp", "COM0",
    "lpt0.txt", "CLOCK$", "conin$.txt", "CONOUT$ .log", "QUARTE~1.TXT",
};

std::string Repeated(std::size_t count, const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

std::string AllBytes() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

FileField File(const std::string& path, const std::string& content, const std::string& type = "application/octet-stream") {
  return FileField{"upload", path, type, content};
}

Form Chromium(const std::string& path, const std::string& content) {
  Form form{upload::fuzz::ChromiumBoundary(1), {{"comment", "holiday"}}, File(path, content, "image/jpeg"), {}, true};
  return form;
}

Form Curl(const std::string& path, const std::string& content) {
  return Form{upload::fuzz::CurlBoundary(2), {}, File(path, content, "text/plain"), {{"note", "sent by curl"}}, true};
}

Form Firefox(const std::string& path, const std::string& content) {
  return Form{upload::fuzz::FirefoxBoundary(3), {{"a", ""}}, File(path, content), {}, true};
}

std::vector<std::string> WellFormedBodies() {
  std::vector<std::string> bodies;
  for (const char* name : kClientNames) {
    bodies.push_back(Build(Chromium(name, "\xff\xd8\xff\xe0 JFIF")).body);
    bodies.push_back(Build(Curl(name, "line one\r\nline two\r\n")).body);
  }
  bodies.push_back(Build(Firefox("photo.jpg", AllBytes())).body);
  bodies.push_back(Build(Firefox("empty.txt", "")).body);
  bodies.push_back(Build(Chromium("", "")).body);  // the form sent no file
  Form two = Curl("first.txt", "one");
  two.after.push_back({"second", "x"});
  bodies.push_back(Build(two).body + Build(Curl("second.txt", "two")).body);
  Form multiline = Firefox("m.txt", "x");
  multiline.before = {{"text", "first line\r\nsecond line"}, {"COMMENT", "upper"}, {"comment", "lower"}};
  bodies.push_back(Build(multiline).body);
  return bodies;
}

std::vector<std::string> AdversarialBodies() {
  const std::string b = "AaB03x";
  std::vector<std::string> bodies = {
      "", "-", "--", "X\r\n", "\r\n", Repeated(64, "\r\n"), Repeated(300, "\r\n"),
      "filename=\"\r\n\r\n", "--" + b + "\r\nfilename=\"a.txt\"\r\n\r\n",
      // No CR LF anywhere.
      "--" + b + " Content-Disposition: form-data; name=\"f\"; filename=\"a.txt\" content --" + b + "--",
      Repeated(200, "filename=\""),
  };
  // Bytes next to the boundary in the content: a delimiter missing its last byte, one missing a
  // hyphen, a bare CR LF and hyphens, and the delimiter at the very start of the content.
  for (const std::string& content :
       std::vector<std::string>{"\r\n--" + b.substr(0, b.size() - 1), "\r\n-" + b, "\r\n--", "-" + b,
                                "\r\n\r\n--" + b + "x", "--", "\r", "\n"}) {
    bodies.push_back(Build(Form{b, {}, File("near.bin", content), {}, true}).body);
  }
  // The delimiter begins at the content start or just after it: a negative content length.
  bodies.push_back("--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"neg.txt\"\r\n\r\n-" + b + "--\r\n");
  bodies.push_back("--" + b + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"neg.txt\"\r\n\r\nx-" + b + "--\r\n");
  // A file part with no closing delimiter, with and without a CR LF after the content.
  Form open{b, {{"note", "n"}}, File("cut.txt", "no delimiter after me"), {}, false};
  bodies.push_back(Build(open).body);
  bodies.push_back(Build(open).body + "\r\n");
  bodies.push_back(Build(open).body.substr(0, Build(open).body.size() - 10));
  // An empty boundary, and one of hyphens only.
  bodies.push_back(Build(Form{"", {}, File("e.txt", "content"), {}, true}).body);
  bodies.push_back(Build(Form{"----", {}, File("h.txt", "a-b--c"), {}, true}).body);
  // A long delimiter of one repeated byte, and a content of that byte: a plain search compares
  // each unit of the one with each of the other.
  bodies.push_back("x" + std::string(128000, '-') + "x\r\nContent-Disposition: form-data; name=\"f\"; "
                   "filename=\"slow.txt\"\r\n\r\n" + std::string(380000, '-'));
  // Far positions: a long ordinary field before the file part.
  bodies.push_back(Build(Form{b, {{"big", std::string(40000, 'v')}}, File("far.bin", "far"), {}, true}).body);
  // filename= in a value before the file's own header.
  bodies.push_back(Build(Form{b, {{"trap", "filename=\"fake.txt\""}}, File("real.txt", "r"), {}, true}).body);
  return bodies;
}

// Bodies as the HTTP libraries of today write them: .NET's bare values and filename*, httpmime's
// header lines around each part, a name's quote left open, and content holding " CR LF.
std::vector<std::string> ClientBodies() {
  const std::string b = "--Uq9sBoundary";
  const std::string content = "AB\\CD\"\r\nEF";
  auto part = [&](const std::string& headers, const std::string& value) { return b + "\r\n" + headers + "\r\n\r\n" + value + "\r\n"; };
  const std::string httpmime = part("Content-Disposition: form-data; name=\"comment\"\r\nContent-Type: text/plain; "
                                    "charset=ISO-8859-1\r\nContent-Transfer-Encoding: 8bit", "from httpmime");
  const std::string dotnet = part("Content-Type: text/plain; charset=utf-8\r\nContent-Disposition: form-data; name=note", "from .NET");
  std::vector<std::string> bodies;
  for (const std::string& disposition : {
           std::string("form-data; name=photo; filename=photo.jpg; filename*=utf-8''photo.jpg"),
           std::string("form-data; name=upload; filename=\"=?utf-8?B?Wm/DqyDml6Xmnmwg8J+YgC5qcGc=?=\"; "
                       "filename*=utf-8''Zo%C3%AB%20%E6%97%A5%E6%9C%AC.jpg"),
           std::string("form-data; name=\"f\"; filename=photo.jpg"),
           std::string("form-data; name=\"f\"; filename=\"photo.jpg\"; filename*=UTF-8''other.jpg"),
           std::string("form-data; name=\"f\"; filename=\"photo.jpg"),
           std::string("form-data; name=\"f\"; filename=\"q\"uote;semi\\back.txt\""),
       }) {
    bodies.push_back(httpmime + dotnet + part("Content-Disposition: " + disposition + "\r\nContent-Type: image/jpeg", content) + b + "--\r\n");
  }
  return bodies;
}

// Random multipart bodies and damaged copies of them.
class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::string Body() {
    Form form;
    form.boundary = Below(8) == 0 ? "" : "-" + Bytes(12);
    for (std::size_t n = Below(3); n > 0; --n) form.before.push_back({Pick(kFieldNames), Bytes(40)});
    if (Below(4) != 0) form.file = File(kClientNames[Below(std::size(kClientNames))], Bytes(Below(10) == 0 ? 3000 : 60));
    form.finished = Below(5) != 0;
    return Build(form).body;
  }

  void Damage(std::string& body) {
    for (std::size_t edits = Below(6); edits > 0; --edits) {
      const std::size_t at = Below(body.size() + 1);
      switch (Below(5)) {
        case 0: if (at < body.size()) body[at] = static_cast<char>(Below(256)); break;
        case 1: body.insert(at, Pick(kTokens)); break;
        case 2: body.erase(at, Below(16)); break;
        case 3: body.resize(at); break;
        default: body.insert(at, body.substr(Below(body.size() + 1), Below(64))); break;
      }
    }
  }

 private:
  static constexpr const char* kFieldNames[] = {"note", "Title", "title", "", "a", "f", "name=\"", "\xe9"};
  static constexpr const char* kTokens[] = {"filename=", "\"\r\n", "\r\n\r\n", "\r\n", "--", "form-data; name=\"",
                                            "\"", "\\", "/", ".", "\r", "\n"};
  std::size_t Below(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) { return items[Below(N)]; }
  std::string Bytes(std::size_t most) {
    std::string bytes(Below(most + 1), '\0');
    for (char& byte : bytes) byte = static_cast<char>(Below(4) == 0 ? Below(256) : 'a' + Below(26));
    return bytes;
  }
  std::mt19937 random_;
};

// The scan target's settings bytes: flags, size choice, a small number, the two list picks, a value.
std::string Settings(std::uint8_t flags, std::uint8_t sizeChoice, std::uint8_t small, std::uint8_t acceptable,
                     std::uint8_t unacceptable) {
  return std::string{static_cast<char>(flags), static_cast<char>(sizeChoice), static_cast<char>(small),
                     static_cast<char>(acceptable), static_cast<char>(unacceptable), 0, 0, 0, 0};
}

const std::string kScanSettings[] = {
    Settings(0x00, 0, 0, 0, 0),     // no lists, no limit, the client's name, the page's directory
    Settings(0x04, 0, 0, 0x03, 0),  // only jpg and gif
    Settings(0x08, 0, 0, 0, 0x60),  // asp and exe refused
    Settings(0x0E, 4, 10, 0x07, 0xE0),  // both lists, at most 10 bytes, the double-byte code page
    Settings(0x30, 5, 0, 0, 0),     // the page's name and path, every file refused
    Settings(0x40, 0, 0, 0, 0),     // the host cannot tell the page's directory
};

std::string FieldInput(std::uint8_t flags, const std::string& name, const std::string& body) {
  return std::string{static_cast<char>(flags), static_cast<char>(name.size())} + name + body;
}

// The form target's input: flags, four bytes that seed the cutting, the boundary, LF, the body.
std::string FormInput(std::uint8_t flags, std::uint32_t cutting, const std::string& boundary, const std::string& body) {
  std::string input(1, static_cast<char>(flags));
  for (int shift = 0; shift < 32; shift += 8) input += static_cast<char>((cutting >> shift) & 0xFF);
  return input + boundary + "\n" + body;
}

// The boundary that a body's first line names, as the Content-Type would.
std::string BoundaryOfBody(const std::string& body) {
  if (body.compare(0, 2, "--") != 0) return "b";
  const std::size_t end = body.find("\r\n");
  return end == std::string::npos || end == 2 ? "b" : body.substr(2, end - 2);
}

std::string FormPart(const std::string& boundary, const std::string& disposition, const std::string& type,
                     const std::string& content) {
  return "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n" +
         (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "\r\n" + content + "\r\n";
}

// Forms of several files and repeated fields, as Chromium, curl and Firefox send them.
std::vector<std::pair<std::string, std::string>> SeveralFileForms() {
  std::vector<std::pair<std::string, std::string>> forms;
  const std::string chromium = upload::fuzz::ChromiumBoundary(11);
  forms.emplace_back(chromium,
      FormPart(chromium, "name=\"title\"", "", "Caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\r\nline two") +
      FormPart(chromium, "name=\"files\"; filename=\"a.jpg\"", "image/jpeg", AllBytes() + "\r\n--" + chromium.substr(0, 8)) +
      FormPart(chromium, "name=\"files\"; filename=\"\xe6\x97\xa5\xe6\x9c\xac%22.txt\"", "text/plain", "text") +
      FormPart(chromium, "name=\"files\"; filename=\"empty.bin\"", "application/octet-stream", "") +
      "--" + chromium + "--\r\n");
  const std::string curl = upload::fuzz::CurlBoundary(12);
  forms.emplace_back(curl,
      FormPart(curl, "name=\"tag\"", "", "red") + FormPart(curl, "name=\"tag\"", "", "green") +
      FormPart(curl, "name=\"doc\"; filename=\"q\\\"uote.txt\"", "text/plain", Repeated(64, "\r\n")) +
      FormPart(curl, "name=\"none\"; filename=\"\"", "application/octet-stream", "") +
      "--" + curl + "--\r\n");
  const std::string firefox = upload::fuzz::FirefoxBoundary(13);
  forms.emplace_back(firefox,
      FormPart(firefox, "name=\"a\"", "", "") +
      FormPart(firefox, "name=\"pics\"; filename=\"one.png\"", "image/png", "\x89PNG\r\n\x1a\n") +
      FormPart(firefox, "name=\"pics\"; filename*=UTF-8''%C3%A9t%C3%A9.png", "image/png", "\x89PNG") +
      "--" + firefox + "--\r\n");
  // .NET's HttpClient and WebClient, httpmime, and names in other charsets and in continuations.
  const std::string other = "8504af5a-961d-4def-a874-960813938c82";
  forms.emplace_back(other,
      FormPart(other, "name=title", "text/plain; charset=utf-8", "line 1\nline 2") +
      FormPart(other, "name=upload; filename=\"=?utf-8?B?Wm/DqyDml6XmnKwudHh0?=\"; filename*=utf-8''Zo%C3%AB%20%E6%97%A5.txt",
               "text/plain", "A\r\n\"\r\nB") +
      FormPart(other, "name=\"file\"; filename=\"q\"uote;semi\\back.txt\"", "application/octet-stream", "x") +
      FormPart(other, "name=\"a\"; filename*0*=iso-8859-1''caf%E9; filename*1=\".txt\"", "text/plain", "y") +
      FormPart(other, "name=\"b\"; filename*=x-none''%E9; filename*2=gap", "", "") +
      "--" + other + "--\r\n");
  return forms;
}

std::string DirectoryInput(std::uint8_t flags, std::uint8_t repeat, const std::string& input, const std::string& path) {
  return std::string{static_cast<char>(flags), static_cast<char>(repeat), static_cast<char>(input.size())} + input + path;
}

// What clients send the page host: browsers' and curl's heads, pipelined requests, and heads that
// attack it (device names, climbing paths, control characters, doubled framing, oversized fields).
std::vector<std::string> RequestHeads() {
  const std::string browser =
      "Host: 127.0.0.1:8080\r\nUser-Agent: Mozilla/5.0\r\nAccept: text/html,*/*;q=0.8\r\n"
      "Accept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n";
  std::vector<std::string> heads = {
      "GET / HTTP/1.1\r\n" + browser + "\r\n",
      "GET /default.asp?name=a%20b&x=%C3%A9 HTTP/1.1\r\n" + browser + "\r\n",
      "POST /upload.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
      "Content-Length: 5\r\nExpect: 100-continue\r\n\r\nabcde",
      "GET /a.html HTTP/1.1\r\nHost: x\r\n\r\nGET /b.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
      "HEAD /index.html HTTP/1.0\r\n\r\n",
      "GET /COM1.asp HTTP/1.1\r\n\r\n",
      "GET /sub/aux/x.html HTTP/1.1\r\n\r\n",
      "GET /nul%20.txt HTTP/1.1\r\n\r\n",
      "GET /com%C2%B9.asp HTTP/1.1\r\n\r\n",
      "GET /%2e%2e/%2e%2e/windows/win.ini HTTP/1.1\r\n\r\n",
      "GET /..%5c..%5cx HTTP/1.1\r\n\r\n",
      "GET /default.asp::$DATA HTTP/1.1\r\n\r\n",
      "GET /x\x1b[2J HTTP/1.1\r\n\r\n",
      "G\x1bT / HTTP/1.1\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Forged: a\nGET /admin 200\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 30\r\n\r\nabc",
      "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Long: " + std::string(70000, 'a') + "\r\n\r\n",
      "GET / HTTP/1.1\r\n" + std::string(65530, 'b'),
  };
  return heads;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  Corpus scan(root / "scan"), field(root / "field"), name(root / "name"), directory(root / "directory");
  Corpus form(root / "form");

  std::vector<std::string> bodies = WellFormedBodies();
  for (const std::string& body : AdversarialBodies()) bodies.push_back(body);
  for (const std::string& body : ClientBodies()) bodies.push_back(body);
  Generator generator(20240601);
  for (int i = 0; i < 150; ++i) {
    std::string body = generator.Body();
    bodies.push_back(body);
    generator.Damage(body);
    bodies.push_back(body);
  }

  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string& body = bodies[i];
    scan.Add(kScanSettings[i % std::size(kScanSettings)] + body);
    if (i % 4 == 0) scan.Add(kScanSettings[(i / 4 + 1) % std::size(kScanSettings)] + body);
    for (const char* wanted : {"comment", "COMMENT", "note", ""}) field.Add(FieldInput(i % 8, wanted, body));
    form.Add(FormInput(static_cast<std::uint8_t>(i % 4), static_cast<std::uint32_t>(i * 2654435761u), BoundaryOfBody(body), body));
  }
  for (const auto& [boundary, body] : SeveralFileForms()) {
    for (std::uint8_t flags = 0; flags < 4; ++flags) form.Add(FormInput(flags, 977u * flags + 1, boundary, body));
    form.Add(FormInput(0, 5, boundary, body.substr(0, body.size() - 4)));  // no closing delimiter
  }
  // The scan target builds bodies of its own from these.
  std::mt19937 random(7);
  for (int i = 0; i < 64; ++i) {
    std::string input = Settings(static_cast<std::uint8_t>(1 | (random() % 256)), random() % 8, random() % 64,
                                 random() % 256, random() % 256);
    for (int n = 0; n < 300; ++n) input += static_cast<char>(random() % 4 == 0 ? random() % 256 : 'a' + random() % 26);
    scan.Add(input);
  }

  for (const char* client : kClientNames) {
    name.Add(std::string(1, '\0') + client);
    name.Add(std::string(1, '\x04') + client);  // repeated to near the longest name
  }
  name.Add(std::string(1, '\0') + std::string(255, 'n'));
  name.Add(std::string(1, '\0') + std::string(256, 'n'));
  name.Add(std::string("\x01") + std::string("\x00s\x00h\x00\xb9\xd8\x3d\xde\x00", 10));  // UTF-16 units

  for (const char* path : {"D:\\site\\upload\\receive.asp", "C:\\receive.asp", "receive.asp", "", "D:\\site\\",
                           "\\\\server\\share\\receive.asp", "/site/receive.asp", "D:\\site/upload/receive.asp"}) {
    directory.Add(DirectoryInput(0, 0, "D:\\uploads", path));
    directory.Add(DirectoryInput(0, 0, "", path));
  }
  directory.Add(DirectoryInput(0x06, 3, "x\\", "C:\\long\\"));   // a few units either side of 32767
  directory.Add(DirectoryInput(0x02, 200, "/", "abc\\"));

  Corpus request(root / "request");
  for (const std::string& head : RequestHeads()) request.Add(head);

  // The pieces of chunked uploads: a flags byte (1: the rest is a record), four bytes of MaxTotalSize,
  // then the fields as a query string.
  Corpus chunks(root / "chunks");
  const std::string noLimit(5, '\0'), limit("\0\0\0\x10\0", 5), record("\x01\0\0\0\0", 5);
  for (const char* query :
       {"dzuuid=9b2f7c1e-4f0d&dzchunkindex=2&dztotalfilesize=10&dzchunksize=4&dztotalchunkcount=3&dzchunkbyteoffset=8",
        "dzuuid=a&dzchunkindex=0&dztotalfilesize=0&dzchunksize=4&dztotalchunkcount=1",
        "resumableIdentifier=11-clipmp4&resumableChunkNumber=2&resumableTotalChunks=2&resumableTotalSize=11&"
        "resumableChunkSize=4&resumableCurrentChunkSize=7&resumableFilename=clip.mp4",
        "flowIdentifier=52-big&flowChunkNumber=3&flowTotalChunks=3&flowTotalSize=11&flowChunkSize=4&flowCurrentChunkSize=3",
        "flowIdentifier=..%5Cx&flowChunkNumber=1&flowTotalChunks=1&flowTotalSize=1&flowChunkSize=1",
        "dzuuid=b&dzchunkindex=99999&dztotalfilesize=100000&dzchunksize=1&dztotalchunkcount=100000"}) {
    chunks.Add(noLimit + query);
    chunks.Add(limit + query);
  }
  chunks.Add(record + std::string("QPPIECES1\n\x01\x0a\0\0\0\0\0\0\0\x04\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0"
                                  "\x01\0\0\0a\0\0\0\0\0\x05", 46));
  chunks.Add(record + "QPPIECES-GONE\n");

  std::printf("fuzz seeds: %d scan, %d field, %d name, %d directory, %d request, %d form, %d chunks in %s\n",
              scan.Count(), field.Count(), name.Count(), directory.Count(), request.Count(), form.Count(), chunks.Count(),
              root.string().c_str());
  return 0;
}
