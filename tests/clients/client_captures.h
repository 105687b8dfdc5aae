// The captured bodies of real clients: each "Content-Type: ..." CR LF CR LF, then the body.
#pragma once

#include <string>
#include <vector>

struct ClientCapture {
  const char* name;  // the capture's file name without .http
  std::string bytes;
};

const std::vector<ClientCapture>& ClientCaptures();
