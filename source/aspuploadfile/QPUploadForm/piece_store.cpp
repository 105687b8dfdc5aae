/*
 * Assembles uploads that arrive in pieces, possibly through several processes at once, and clears
 * away those left unfinished. Add holds the record's exclusive lock from reading the record until
 * the upload is finished or the piece is noted, so pieces of one upload take turns while different
 * uploads do not wait on each other. A record about to be deleted is first overwritten with
 * kGoneRecord, which tells a process that already holds a handle to it that the upload is over.
 * Has and Sweep go by the same lock and the same mark.
 */
#include "piece_store.h"

#include <windows.h>

#include <vector>

#include "comframe/ownership.h"
#include "comframe/wide.h"
#include "portable/error.h"
#include "temp_files.h"
#include "winfiles/file_errors.h"
#include "winfiles/output_file.h"

namespace qpform {

using winfiles::RaiseFileError;
using comframe::UniqueFile;
using form::PieceRecord;

namespace {

// Every process opens the upload's files alike, so that none shuts another out, and a record may be
// removed while others still wait on its lock.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr LONGLONG kLargestRecord = 1 << 20;
constexpr DWORD kCopyBuffer = 256 * 1024;
// A record being removed refuses new handles for a moment (its deletion waits for the last one).
constexpr int kOpenAttempts = 100;
// In milliseconds: 99 pauses between 100 attempts make Open wait about two seconds before it gives
// up.
constexpr DWORD kOpenPause = 20;

std::int64_t SecondsOf(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  // A FILETIME counts units of 100 nanoseconds, so 25000000 of them give 2 seconds, the rest cut
  // off.
  return static_cast<std::int64_t>(value.QuadPart / 10000000);
}

std::int64_t Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SecondsOf(now);
}

[[noreturn]] void RaiseLastFileError() { RaiseFileError(GetLastError()); }

void SeekTo(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) RaiseLastFileError();
}

void WriteAll(HANDLE file, const char* bytes, DWORD size) {
  DWORD written = 0;
  if (!WriteFile(file, bytes, size, &written, nullptr)) RaiseLastFileError();
  // A write that succeeds but comes up short is raised as a full disk, so that no piece is
  // recorded with bytes lacking.
  if (written != size) RaiseFileError(ERROR_DISK_FULL);
}

// A record opened and locked for one step; unlocked and closed at its end.
class LockedRecord {
 public:
  enum class Lock { Exclusive, Shared, ExclusiveIfFree };

  // Nothing when the record does not exist (and `create` is off), or is locked (ExclusiveIfFree).
  static std::optional<LockedRecord> Open(const std::wstring& path, bool create, Lock lock) {
    const DWORD access = lock == Lock::Shared ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    UniqueFile file;
    for (int attempt = 1;; ++attempt) {
      file.Reset(CreateFileW(path.c_str(), access, kShareAll, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file) break;
      const DWORD code = GetLastError();
      // Only a caller that does not create takes a missing record as an answer; for the others it
      // is an error like the rest.
      if (code == ERROR_FILE_NOT_FOUND && !create) return std::nullopt;
      if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == kOpenAttempts)
        RaiseFileError(code);
      Sleep(kOpenPause);
    }
    DWORD flags = lock == Lock::Shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK;
    // Without this flag LockFileEx waits on the handle until the lock is free.
    if (lock == Lock::ExclusiveIfFree) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    OVERLAPPED whole = {};
    // The range starts at byte 0 and may reach past the end of the file, so even a new, empty
    // record can be locked. All users lock the same range, or they would not exclude each other.
    if (!LockFileEx(file.Get(), flags, 0, MAXDWORD, 0, &whole)) {
      if (lock == Lock::ExclusiveIfFree) return std::nullopt;
      RaiseLastFileError();
    }
    return LockedRecord(std::move(file));
  }

  LockedRecord(LockedRecord&&) = default;
  ~LockedRecord() {
    // A moved-from object holds no file and must not unlock; the one it was moved to does that.
    if (!file_) return;
    OVERLAPPED whole = {};
    UnlockFileEx(file_.Get(), 0, MAXDWORD, 0, &whole);
  }

  std::string Read() const {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.Get(), &size)) RaiseLastFileError();
    // Checked before the buffer is allocated: 1048576 bytes still pass, one more raises.
    if (size.QuadPart > kLargestRecord) portable::Raise(form::kRecordDamaged, u"The record of a chunked upload is damaged");
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    SeekTo(file_.Get(), 0);
    DWORD read = 0;
    if (!bytes.empty() && !ReadFile(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
      RaiseLastFileError();
    bytes.resize(read);
    return bytes;
  }

  void Write(std::string_view bytes) const {
    // Overwrites from the start and then cuts the file at the new end; without the cut, a shorter
    // text such as kGoneRecord would keep the tail of the old one and no longer compare equal.
    SeekTo(file_.Get(), 0);
    WriteAll(file_.Get(), bytes.data(), static_cast<DWORD>(bytes.size()));
    if (!SetEndOfFile(file_.Get())) RaiseLastFileError();
  }

  std::int64_t LastWrite() const {
    FILETIME written;
    if (!GetFileTime(file_.Get(), nullptr, nullptr, &written)) RaiseLastFileError();
    return SecondsOf(written);
  }

 private:
  explicit LockedRecord(UniqueFile file) : file_(std::move(file)) {}
  UniqueFile file_;
};

// The piece's bytes into the partial file at its offset (the partial file made by the first).
void WritePiece(const std::wstring& partial, std::uint64_t offset, const std::wstring& piece) {
  UniqueFile in(CreateFileW(piece.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr));
  if (!in) RaiseLastFileError();
  UniqueFile out(CreateFileW(partial.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  if (!out) RaiseLastFileError();
  // Pieces may come in any order, so each goes to its own offset, even beyond the present end of
  // the file. A piece of 614400 bytes is copied as 262144, 262144 and 90112, and the next read of
  // 0 bytes ends the loop.
  SeekTo(out.Get(), offset);
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in.Get(), buffer.data(), kCopyBuffer, &read, nullptr)) RaiseLastFileError();
    if (read == 0) break;
    WriteAll(out.Get(), buffer.data(), read);
  }
}

std::uint64_t SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA found;
  // A missing file answers UINT64_MAX, so that Add sees it as a wrong size and not as an empty
  // file.
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found)) return UINT64_MAX;
  return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

constexpr wchar_t kRecordExtension[] = L".pieces";
constexpr wchar_t kPartialExtension[] = L".part";

}  // namespace

std::wstring PieceStore::PathOf(const std::u16string& identifier, const wchar_t* extension) const {
  return folder_ + comframe::Wide(form::FileStemOf(identifier)) + extension;
}

std::optional<FinishedUpload> PieceStore::Add(const form::PieceClaim& claim, const form::PieceLayout& layout,
                                              const std::wstring& piece, const std::u16string& clientName,
                                              const std::u16string& contentType) {
  const std::wstring recordPath = PathOf(claim.identifier, kRecordExtension);
  const std::wstring partialPath = PathOf(claim.identifier, kPartialExtension);
  std::optional<LockedRecord> record = LockedRecord::Open(recordPath, true, LockedRecord::Lock::Exclusive);
  const std::string bytes = record->Read();
  // Finished as this piece waited for the lock: the piece was one sent twice.
  if (bytes == form::kGoneRecord) return std::nullopt;
  // An empty record is one that Open has just made: this piece then sets the shape, the name and
  // the type for the whole upload.
  PieceRecord pieces = bytes.empty() ? PieceRecord(claim.shape, clientName, contentType) : PieceRecord::Parse(bytes);
  // The bytes go in before the mark. If WritePiece raises, the record does not name the piece, and
  // sending it again writes the same offset once more.
  if (pieces.Admit(claim)) {
    WritePiece(partialPath, layout.offset, piece);
    pieces.Mark(claim.index);
    record->Write(pieces.Bytes());
  }
  // Complete already when an earlier last piece failed to finish: it finishes now.
  if (!pieces.Complete()) return std::nullopt;

  const std::uint64_t total = pieces.Shape().totalSize;
  if (SizeOf(partialPath) != total) {
    // Both files go, so a resend starts from an empty record instead of finding all pieces marked
    // and failing here again.
    record->Write(form::kGoneRecord);
    DeleteFileW(partialPath.c_str());
    DeleteFileW(recordPath.c_str());
    portable::Raise(form::kRecordDamaged, u"The partial file of the upload is not the " +
                                                portable::Decimal(static_cast<std::int64_t>(total)) +
                                                u" bytes its pieces made: the upload is removed, send it again");
  }
  // The new empty file reserves a temporary name; its handle is closed so that the move below can
  // replace it.
  FinishedUpload finished{winfiles::CreateNewFileIn(folder_, kTemporaryPrefix), pieces.ClientName(),
                          pieces.ContentType(), total};
  finished.file.Close();
  // Marked before the move, while the lock is held: a process waiting for the lock then reads the
  // mark and does not start the upload afresh.
  record->Write(form::kGoneRecord);
  if (!MoveFileExW(partialPath.c_str(), finished.file.Path().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Kept at once, because the calls below can change the last error.
    const DWORD code = GetLastError();
    finished.file.Remove();
    // Puts the complete record back over the mark, so that the next piece sent again gets past
    // Complete() and retries the move.
    record->Write(pieces.Bytes());
    RaiseFileError(code);
  }
  DeleteFileW(recordPath.c_str());  // gone once the last waiting process lets go of it
  return finished;
}

bool PieceStore::Has(const form::PieceClaim& claim) {
  // Opened without creating, so asking about an unknown upload leaves no record behind; the shared
  // lock lets several ask at once but waits for an Add.
  std::optional<LockedRecord> record =
      LockedRecord::Open(PathOf(claim.identifier, kRecordExtension), false, LockedRecord::Lock::Shared);
  if (!record) return false;
  const std::string bytes = record->Read();
  if (bytes.empty() || bytes == form::kGoneRecord) return false;
  PieceRecord pieces = PieceRecord::Parse(bytes);
  return pieces.Shape() == claim.shape && pieces.Has(claim.index);
}

void PieceStore::Sweep(std::int64_t abandonAfter) {
  try {
    std::optional<LockedRecord> state =
        LockedRecord::Open(folder_ + L"pieces.sweep", true, LockedRecord::Lock::ExclusiveIfFree);
    if (!state) return;  // another process sweeps
    const std::int64_t now = Now();
    // The marker file's last write time is the time of the last full sweep. A marker just created
    // carries the present time, so the first call in a folder normally only starts the interval.
    if (now - state->LastWrite() < form::SweepInterval(abandonAfter)) return;
    WIN32_FIND_DATAW found;
    comframe::UniqueFind find(FindFirstFileW((folder_ + L"qpu-*" + kRecordExtension).c_str(), &found));
    unsigned listed = 0, removed = 0;
    for (bool more = static_cast<bool>(find); more; more = FindNextFileW(find.Get(), &found)) {
      // Every record found counts as listed, also the fresh and the locked ones, which bounds the
      // work in a folder where little can be removed.
      if (++listed > form::kMostListedPerSweep || removed == form::kMostRemovedPerSweep) break;
      if (!form::Abandoned(SecondsOf(found.ftLastWriteTime), now, abandonAfter)) continue;
      const std::wstring recordPath = folder_ + found.cFileName;
      // A locked record is in use and is passed over. The age is then checked again under the
      // lock, since the listing may be older than the latest piece.
      std::optional<LockedRecord> record = LockedRecord::Open(recordPath, false, LockedRecord::Lock::ExclusiveIfFree);
      if (!record || !form::Abandoned(record->LastWrite(), now, abandonAfter)) continue;  // a piece came meanwhile
      // Cuts the extension but keeps the folder: the array holds 8 characters with its terminator,
      // so 7 are taken off.
      const std::wstring stem = recordPath.substr(0, recordPath.size() - (sizeof kRecordExtension / sizeof(wchar_t) - 1));
      record->Write(form::kGoneRecord);
      DeleteFileW((stem + kPartialExtension).c_str());
      DeleteFileW(recordPath.c_str());
      ++removed;
    }
    // Looked over whole: the next look waits an interval. Stopped short: the next call goes on.
    if (removed < form::kMostRemovedPerSweep && listed <= form::kMostListedPerSweep) state->Write("swept");
  } catch (const portable::Error&) {
    // The sweep serves the folder, not this piece: a failure of it is no failure of the piece.
  }
}

}  // namespace qpform
