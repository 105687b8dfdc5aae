/*
 * Assembles a multipart body by appending to one string, noting the string's size wherever a piece
 * begins or ends, so that each offset is exact by construction. Build writes the fields before the
 * file, the file part, the fields after it and the closing line, in that order. The boundary
 * functions append characters drawn from a seed to a fixed prefix.
 */
#include "multipart.h"

#include <random>

namespace upload::fuzz {
namespace {

void AddField(std::string& body, const std::string& boundary, const Field& field) {
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n" + field.value +
          "\r\n";
}

std::string Drawn(unsigned seed, std::size_t count, const std::string& alphabet) {
  // The standard fixes the output of mt19937, so a seed gives the same text on every platform. The
  // alphabet must not be empty, since its size is the divisor.
  std::mt19937 random(seed);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

const std::string kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

Multipart Build(const Form& form) {
  Multipart built;
  std::string& body = built.body;
  for (const Field& field : form.before) AddField(body, form.boundary, field);
  if (form.file) {
    const FileField& file = *form.file;
    body += "--" + form.boundary + "\r\nContent-Disposition: form-data; name=\"" + file.name + "\"; ";
    built.fileNameKey = body.size();
    // The path goes in unescaped. If it holds a quote followed by CR LF, the value ends before
    // closingQuote.
    body += "filename=\"" + file.clientPath;
    built.closingQuote = body.size();
    body += "\"";
    if (!file.contentType.empty()) body += "\r\nContent-Type: " + file.contentType;
    built.headersEnd = body.size();
    body += "\r\n\r\n";
    built.contentStart = body.size();
    body += file.content;
    built.contentEnd = body.size();
    // An unfinished body has no fields after the file and no closing line, and nextDelimiter stays
    // npos.
    if (!form.finished) return built;
    body += "\r\n";
    // Two past contentEnd, at the first hyphen of the delimiter line.
    built.nextDelimiter = body.size();
  }
  for (const Field& field : form.after) AddField(body, form.boundary, field);
  body += "--" + form.boundary + "--\r\n";
  return built;
}

std::string ChromiumBoundary(unsigned seed) { return "----WebKitFormBoundary" + Drawn(seed, 16, kAlphanumeric); }
std::string CurlBoundary(unsigned seed) { return "------------------------" + Drawn(seed, 16, "0123456789abcdef"); }
std::string FirefoxBoundary(unsigned seed) { return "---------------------------" + Drawn(seed, 29, "0123456789"); }

}  // namespace upload::fuzz
