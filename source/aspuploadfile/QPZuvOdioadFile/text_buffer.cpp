#include "text_buffer.h"

#include "comframe/raise.h"

namespace qpupload {

namespace {

// Smaller texts come from the heap's own free lists and are cheap again; only larger ones are kept.
constexpr std::size_t kWorthKeeping = 32 * 1024;

struct ThreadTexts {
  BSTR spare = nullptr;  // its length is its room
  BSTR handedOver = nullptr;
  std::size_t handedOverRoom = 0;
  ~ThreadTexts() { SysFreeString(spare); }
};

ThreadTexts& ThisThread() {
  thread_local ThreadTexts texts;
  return texts;
}

void WriteLength(BSTR text, std::size_t units) {
  reinterpret_cast<UINT*>(text)[-1] = static_cast<UINT>(units * sizeof(OLECHAR));
  text[units] = 0;
}

}  // namespace

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    text_ = std::exchange(other.text_, nullptr);
    room_ = std::exchange(other.room_, 0);
  }
  return *this;
}

TextBuffer TextBuffer::WithRoom(std::size_t units) {
  ThreadTexts& thread = ThisThread();
  if (thread.spare && SysStringLen(thread.spare) >= units) {
    TextBuffer buffer(std::exchange(thread.spare, nullptr), 0);
    buffer.room_ = SysStringLen(buffer.text_);
    buffer.SetLength(units);
    return buffer;
  }
  BSTR fresh = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!fresh) portable::Raise(portable::kOutOfMemory);
  return TextBuffer(fresh, units);
}

TextBuffer TextBuffer::Claim(BSTR text) {
  ThreadTexts& thread = ThisThread();
  if (text && text == thread.handedOver) {
    thread.handedOver = nullptr;
    return TextBuffer(text, thread.handedOverRoom);
  }
  return TextBuffer(text, text ? SysStringLen(text) : 0);
}

std::u16string_view TextBuffer::View() const {
  return {reinterpret_cast<const char16_t*>(text_), text_ ? SysStringLen(text_) : 0u};
}

void TextBuffer::SetLength(std::size_t units) {
  if (text_ && units <= room_) WriteLength(text_, units);
}

BSTR TextBuffer::HandOver() {
  ThreadTexts& thread = ThisThread();
  thread.handedOver = text_;
  thread.handedOverRoom = room_;
  room_ = 0;
  return std::exchange(text_, nullptr);
}

// The system frees a BSTR by the length before it, so the full room is written back first.
void TextBuffer::Free() {
  if (!text_) return;
  WriteLength(text_, room_);
  ThreadTexts& thread = ThisThread();
  BSTR text = std::exchange(text_, nullptr);
  if (room_ >= kWorthKeeping && (!thread.spare || SysStringLen(thread.spare) < room_)) std::swap(text, thread.spare);
  room_ = 0;
  SysFreeString(text);
}

}  // namespace qpupload
