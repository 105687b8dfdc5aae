// Runs the fuzz body deterministically, so that every sanitizer build exercises it: over a few seed
// bodies, then over thousands of generated multipart bodies and mutations of them. Files named on
// the command line are run instead (to replay an input the fuzzer saved).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_body.h"

namespace {

class Random : public upload::fuzz::SplitMix {
 public:
  using SplitMix::SplitMix;
  // N is deduced from the array, so the drawn index stays within 0 to N - 1 even when a table
  // grows.
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) { return items[Below(N)]; }
};

const char* const kFileNames[] = {
    "photo.jpg", "C:\\My Files\\photo.jpg", "a/b.txt", "", "C:\\dir\\", "CON.txt", "shell.asp.",
    "shell.asp::$DATA", "..", "<img src=x onerror=alert(1)>.exe", "\xe9t\xe9.doc", "noext", "x.",
};
const char* const kFieldNames[] = {"note", "Title", "title", "", "a", "f", "name=\"", "\xe9"};
const char* const kTokens[] = {
    "filename=", "\"\r\n", "\r\n\r\n", "\r\n", "--", "form-data; name=\"", "\"", "\\", "/", ".", "\r", "\n",
};

std::string RandomBytes(Random& random, std::size_t most) {
  std::string bytes(random.Below(most + 1), '\0');
  // About one byte in four is drawn from all 256 values, so CR, LF, quotes and zeros turn up
  // inside boundaries and contents; the others are lowercase letters.
  for (char& byte : bytes) byte = static_cast<char>(random.Below(4) == 0 ? random.Below(256) : 'a' + random.Below(26));
  return bytes;
}

std::string MultipartBody(Random& random) {
  // This boundary already carries its two leading hyphens. About one body in eight gets an empty
  // one, so its parts begin with a bare CR LF.
  const std::string boundary = random.Below(8) == 0 ? "" : "--" + RandomBytes(random, 12);
  std::string body;
  // Up to four parts; with none, the body is just the closing delimiter line.
  const std::size_t parts = random.Below(5);
  for (std::size_t part = 0; part < parts; ++part) {
    body += boundary + "\r\nContent-Disposition: form-data; name=\"" + random.Pick(kFieldNames) + "\"";
    if (random.Below(2) == 0) body += std::string("; filename=\"") + random.Pick(kFileNames) + "\"";
    if (random.Below(3) == 0) body += "\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + RandomBytes(random, random.Below(10) == 0 ? 3000 : 60) + "\r\n";
  }
  return body + boundary + "--\r\n";
}

void Mutate(Random& random, std::string& body) {
  const std::size_t edits = random.Below(6);
  for (std::size_t edit = 0; edit < edits; ++edit) {
    // Drawn anew for each edit because the length changes. It may equal the size, which insert,
    // erase and resize accept as the end; only the overwrite needs an index below the size.
    const std::size_t at = random.Below(body.size() + 1);
    switch (random.Below(5)) {
      case 0: if (at < body.size()) body[at] = static_cast<char>(random.Below(256)); break;
      case 1: body.insert(at, random.Pick(kTokens)); break;
      case 2: body.erase(at, random.Below(16)); break;
      case 3: body.resize(at); break;
      // substr copies the piece before insert changes the string, so a body can be spliced into
      // itself; a start at the end gives an empty piece.
      default: body.insert(at, body.substr(random.Below(body.size() + 1), random.Below(64))); break;
    }
  }
}

void Run(const std::string& body) {
  upload::fuzz::FuzzOne(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

std::vector<std::string> Seeds() {
  const std::string file =
      "--AaB03x\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
      "--AaB03x\r\nContent-Disposition: form-data; name=\"f\"; filename=\"C:\\x\\photo.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n\xff\xd8\xff\r\n--AaB03x--\r\n";
  // These cover bodies too short to hold a line, a file body whole and cut in half, an empty file
  // name, and a filename= with no delimiter around it. The 40000-byte value pushes the file part
  // past 32767, the largest signed 16-bit position.
  return {
      "", "-", "X\r\n", "\r\nabc", file, file.substr(0, file.size() / 2),
      "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"\"\r\n\r\n\r\n--B--\r\n",
      "filename=\"\r\n\r\n",
      // Positions past 16 bits.
      "--B\r\nContent-Disposition: form-data; name=\"big\"\r\n\r\n" + std::string(40000, 'v') +
          "\r\n--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"far.bin\"\r\n\r\nfar\r\n--B--\r\n",
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[i]);
        return 2;
      }
      // Stream buffer iterators skip no whitespace and binary mode leaves CR LF alone, so the
      // replayed bytes are exactly those saved.
      Run(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return 0;
  }
  for (const std::string& seed : Seeds()) Run(seed);
  // One generator feeds all the bodies in turn, so adding or removing a single draw changes every
  // input after it.
  Random random(20240601);
  constexpr int kBodies = 3000;
  for (int i = 0; i < kBodies; ++i) {
    std::string body = MultipartBody(random);
    Run(body);
    Mutate(random, body);
    Run(body);
  }
  std::printf("fuzz driver: %zu seeds and %d generated bodies, each also mutated\n", Seeds().size(), kBodies);
  return 0;
}
