// The contents that the processes of the same-name test upload: each names the process and the
// round that made it and can be checked whole from its own bytes, so that a file made of two
// uploads, or cut short, is told apart from any upload.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace same_name {

using Bytes = std::vector<std::uint8_t>;

constexpr int kProcesses = 8;
constexpr int kRounds = 100;
constexpr std::size_t kHeaderSize = 16;

// What the kill test adds to each content, so that a write takes a while: about 400 KB in all.
constexpr std::size_t kLargeExtra = 340000;

inline Bytes ContentOf(int process, int round, std::size_t extra = 0) {
  std::mt19937 random(static_cast<std::uint32_t>(process * 1000 + round));
  Bytes content(kHeaderSize + 4000 + random() % 60000 + extra);
  char header[kHeaderSize + 1];
  std::snprintf(header, sizeof header, "upload %02d %04d:", process, round);
  std::copy(header, header + kHeaderSize, content.begin());
  for (std::size_t at = kHeaderSize; at < content.size(); ++at) content[at] = static_cast<std::uint8_t>(random());
  return content;
}

// Whether the bytes are the whole content of one upload.
inline bool IsWholeUpload(const Bytes& bytes) {
  int process = -1, round = -1;
  if (bytes.size() < kHeaderSize) return false;
  const std::string header(bytes.begin(), bytes.begin() + kHeaderSize);
  if (std::sscanf(header.c_str(), "upload %2d %4d:", &process, &round) != 2) return false;
  if (process < 0 || process >= kProcesses || round < 0 || round >= kRounds) return false;
  return bytes == ContentOf(process, round) || bytes == ContentOf(process, round, kLargeExtra);
}

}  // namespace same_name
