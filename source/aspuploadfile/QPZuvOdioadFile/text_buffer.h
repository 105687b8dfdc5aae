// The request text's storage: a BSTR that may hold fewer units than it has room for. A capture's
// text of up to a megabyte would be a fresh block each time, and under Wine a fresh block pays its
// page faults again (0.4-0.6 ms for 512 KB); each thread keeps the largest one it let go, for its
// next capture.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <string_view>
#include <utility>

namespace qpupload {

class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  TextBuffer(TextBuffer&& other) noexcept
      : text_(std::exchange(other.text_, nullptr)), room_(std::exchange(other.room_, 0)) {}
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  ~TextBuffer() { Free(); }

  // Room for at least `units` units, `units` of them in use; raises out-of-memory.
  static TextBuffer WithRoom(std::size_t units);
  // Takes over a text that HandOver gave out on this thread (its room known again), or any other
  // BSTR (its room is its length).
  static TextBuffer Claim(BSTR text);

  OLECHAR* Data() const { return text_; }
  std::size_t Room() const { return room_; }
  std::u16string_view View() const;
  // Sets the length to `units`, at most the room, and ends the text there.
  void SetLength(std::size_t units);
  // Gives the text out as a BSTR of its present length; a Claim on this thread gets the room back.
  BSTR HandOver();

 private:
  TextBuffer(BSTR text, std::size_t room) : text_(text), room_(room) {}
  void Free();

  BSTR text_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace qpupload
