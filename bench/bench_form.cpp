// The form library's figures: Read + SaveIn of one file in bodies of 1, 20 and 100 MB, and the
// peak working set that a read adds; 1,000 files of one name against 1,000 names; a file of 200 MB
// sent in pieces through QPUploadForm.Chunks. The Request streams a generated body (fields, one
// file part of patterned bytes, the closing delimiter) without holding it, so that the memory
// measured is the library's own; every saved file is checked against the bytes sent.
//   bench_form times MEGABYTES RUNS FOLDER    prints RESULT lines as the other benchmarks do
//   bench_form memory FOLDER                  prints MEMORY lines: peak above the baseline per size
//   bench_form names RUNS FOLDER              prints RESULT lines: Read + SaveIn of 1,000 small files of
//                                             one name, and of 1,000 names, each into an empty folder
//   bench_form pieces MEGABYTES PIECE_MEGABYTES RUNS PIECES_FOLDER FOLDER   RESULT and PIECES lines
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QPUploadForm.h"
#include "asp_host.h"
#include "comframe/object.h"
#include "comframe/ownership.h"
#include "peak_memory.h"

namespace {

using comframe::ComPtr;

// Shared by Body, which writes it into the delimiters, and Variables, which announces it in the
// content type. The two must agree for the form to find the parts.
const std::string kBoundary = "----WebKitFormBoundaryBenchForm0123";

// The body, generated piece by piece: head, content bytes (a pattern), tail. The content is the
// stretch of a file that starts at `contentOffset`: all of it, or one piece of it.
class Body {
 public:
  // A body given whole (small ones).
  static Body Whole(std::string bytes) {
    Body body(0);
    body.head_ = std::move(bytes);
    body.tail_.clear();
    return body;
  }
  explicit Body(std::size_t contentSize, const std::string& fields = "--" + kBoundary +
                "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nholiday\r\n", std::size_t contentOffset = 0)
      : contentSize_(contentSize), contentOffset_(contentOffset) {
    head_ = fields + "--" + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"photo.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n";
    tail_ = "\r\n--" + kBoundary + "--\r\n";
  }
  std::size_t Size() const { return head_.size() + contentSize_ + tail_.size(); }
  static char ContentByte(std::size_t at) { return static_cast<char>((at * 2654435761u) >> 13); }
  void Copy(std::size_t from, char* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t at = from + i;
      if (at < head_.size()) out[i] = head_[at];
      else if (at < head_.size() + contentSize_) out[i] = ContentByte(contentOffset_ + at - head_.size());
      else out[i] = tail_[at - head_.size() - contentSize_];
    }
  }

 private:
  std::size_t contentSize_, contentOffset_;
  std::string head_, tail_;
};

template <class Derived, class Interface>
class Plain : public comframe::Object<Derived, Interface> {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

class Variables final : public Plain<Variables, IRequestDictionary> {
 public:
  // The name asked for is ignored: whatever the variable, the answer is the content type with the
  // boundary. The caller owns the string and frees it with the VARIANT.
  STDMETHODIMP get_Item(VARIANT, VARIANT* value) override {
    VariantInit(value);
    std::wstring type = L"multipart/form-data; boundary=" + std::wstring(kBoundary.begin(), kBoundary.end());
    V_VT(value) = VT_BSTR;
    V_BSTR(value) = SysAllocString(type.c_str());
    return S_OK;
  }
  STDMETHODIMP get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Count(int*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Key(VARIANT, VARIANT*) override { return E_NOTIMPL; }
};

class StreamingRequest final : public Plain<StreamingRequest, IRequest> {
 public:
  // Keeps a reference, not a copy, so the Body must outlive the request.
  explicit StreamingRequest(const Body& body) : body_(body) {}
  STDMETHODIMP get_TotalBytes(LONG* total) override {
    *total = static_cast<LONG>(body_.Size());
    return S_OK;
  }
  // Reads forward only: at_ moves on with each call and nothing rewinds it. count goes in as the
  // bytes wanted and comes back as the bytes given. With 10 bytes left, a call for 64 gets 10 and
  // finds 10 in count; at the end of the body it gets an empty array and 0.
  STDMETHODIMP BinaryRead(VARIANT* count, VARIANT* result) override {
    VARIANT* target = count;
    while (V_VT(target) == (VT_BYREF | VT_VARIANT)) target = V_VARIANTREF(target);
    std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(V_I4(target)), body_.Size() - at_);
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(wanted));
    // Generated straight into the array, so the request holds no second buffer that would add to
    // the measured peak.
    body_.Copy(at_, static_cast<char*>(bytes->pvData), wanted);
    at_ += wanted;
    V_I4(target) = static_cast<LONG>(wanted);
    VariantInit(result);
    V_VT(result) = VT_ARRAY | VT_UI1;
    V_ARRAY(result) = bytes;
    return S_OK;
  }
  STDMETHODIMP get_ServerVariables(IRequestDictionary** variables) override {
    *variables = new Variables();
    return S_OK;
  }
  STDMETHODIMP get_Item(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_QueryString(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Form(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Body(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_ClientCertificate(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }

 private:
  const Body& body_;
  std::size_t at_ = 0;
};

class Context final : public Plain<Context, IScriptingContext> {
 public:
  // The request is made once and each get_Request hands out that same object, read position
  // included. A context therefore serves a single pass over the body, and ReadAndSave makes a new
  // one each time.
  explicit Context(const Body& body) : request_(comframe::Adopt<IRequest>(new StreamingRequest(body))) {}
  STDMETHODIMP get_Request(IRequest** request) override { return request_.CopyTo(request); }
  STDMETHODIMP get_Response(IResponse** response) override {
    *response = nullptr;  // no code page to read: the system's
    return S_OK;
  }
  STDMETHODIMP get_Server(IServer**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Session(ISessionObject**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Application(IApplicationObject**) override { return E_NOTIMPL; }

 private:
  ComPtr<IRequest> request_;
};

// Ends the whole process with status 1, so the lines after a Require may rely on its call having
// succeeded.
void Require(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_form: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
    std::exit(1);
  }
}

// Compares in pieces of 1 MB. Memory reads the peak after this check has run, so loading a whole
// 100 MB file here would show up as the library's memory.
bool SavedRight(const std::wstring& path, std::size_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> chunk(1 << 20);
  std::size_t at = 0;
  bool right = true;
  // Stops at the first wrong byte, at a failed read, or at the end of the file, where ReadFile
  // succeeds with got at 0.
  for (DWORD got = 0; right && ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) && got;) {
    for (DWORD i = 0; i < got && right; ++i) right = chunk[i] == Body::ContentByte(at + i);
    at += got;
  }
  CloseHandle(file);
  // The length check catches a file cut short, whose bytes all match as far as they go, and one
  // with bytes to spare.
  return right && at == size;
}

// A new form on a page whose request holds `body`, read.
ComPtr<IUploadForm> ReadForm(const Body& body) {
  ComPtr<IScriptingContext> context = comframe::Adopt<IScriptingContext>(new Context(body));
  ComPtr<IUploadForm> form;
  Require(CoCreateInstance(CLSID_Form, nullptr, CLSCTX_INPROC_SERVER, IID_IUploadForm,
                           reinterpret_cast<void**>(form.GetAddressOf())), "creating the form");
  Require(form->OnStartPage(context.Get()), "OnStartPage");
  Require(form->put_MaxBodySize(0x7FFFFFFF), "MaxBodySize");
  Require(form->Read(), "Read");
  return form;
}

// The file saved in the folder; answers the name used.
std::wstring SaveFileIn(IDispatch* file, const std::wstring& folder) {
  ComPtr<IUploadedFile> uploaded;
  Require(file->QueryInterface(IID_IUploadedFile, reinterpret_cast<void**>(uploaded.GetAddressOf())), "the file");
  comframe::Variant where(std::u16string_view(reinterpret_cast<const char16_t*>(folder.c_str())));
  comframe::Bstr used;
  Require(uploaded->SaveIn(*where.Get(), *comframe::Variant().Get(), used.Put()), "SaveIn");
  return reinterpret_cast<const wchar_t*>(used.Get());
}

// The form's file at `index` (from 1) saved in the folder; answers the name used.
std::wstring SaveIn(IUploadForm* form, LONG index, const std::wstring& folder) {
  comframe::Variant key(index), file;
  Require(form->Files(*key.Get(), file.Put()), "Files(i)");
  return SaveFileIn(V_DISPATCH(file.Get()), folder);
}

// Saves the file in the folder; answers whether the saved file holds `size` bytes of the pattern.
bool SaveAndCheck(IDispatch* file, std::size_t size, const std::wstring& folder) {
  std::wstring saved = folder + L"\\" + SaveFileIn(file, folder);
  bool right = SavedRight(saved, size);
  DeleteFileW(saved.c_str());
  return right;
}

// One Read + SaveIn on a new form; answers whether the saved file holds the bytes sent.
bool ReadAndSave(std::size_t contentSize, const std::wstring& folder) {
  Body body(contentSize);
  ComPtr<IUploadForm> form = ReadForm(body);
  comframe::Variant key(1L), file;
  Require(form->Files(*key.Get(), file.Put()), "Files(1)");
  return SaveAndCheck(V_DISPATCH(file.Get()), contentSize, folder);
}

std::string DropzoneFields(const std::string& identifier, std::size_t index, std::size_t count, std::size_t total,
                           std::size_t piece) {
  std::string fields;
  auto add = [&](const char* name, const std::string& value) {
    fields += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  };
  add("dzuuid", identifier);
  add("dzchunkindex", std::to_string(index));
  add("dztotalfilesize", std::to_string(total));
  add("dzchunksize", std::to_string(piece));
  add("dztotalchunkcount", std::to_string(count));
  add("dzchunkbyteoffset", std::to_string(index * piece));
  return fields;
}

// One upload of `total` bytes in pieces of `piece` bytes, as Dropzone sends them, each piece on a
// new form handed to QPUploadForm.Chunks; the whole file, handed back by the last, saved and checked.
bool UploadInPieces(std::size_t total, std::size_t piece, const std::string& identifier, const std::wstring& pieces,
                    const std::wstring& folder) {
  ComPtr<IChunks> chunks;
  Require(CoCreateInstance(CLSID_Chunks, nullptr, CLSCTX_INPROC_SERVER, IID_IChunks,
                           reinterpret_cast<void**>(chunks.GetAddressOf())), "creating the assembler");
  comframe::Bstr where(std::u16string_view(reinterpret_cast<const char16_t*>(pieces.c_str())));
  Require(chunks->put_Folder(where.Get()), "Folder");
  const std::size_t count = (total + piece - 1) / piece;
  for (std::size_t index = 0; index < count; ++index) {
    Body body(std::min(piece, total - index * piece), DropzoneFields(identifier, index, count, total, piece), index * piece);
    ComPtr<IUploadForm> form = ReadForm(body);
    ComPtr<IDispatch> file;
    Require(chunks->Add(form.Get(), file.GetAddressOf()), "Add");
    if ((index + 1 == count) != static_cast<bool>(file)) return false;
    if (file) return SaveAndCheck(file.Get(), total, folder);
  }
  return false;
}

constexpr int kParts = 1000;

// A form of 1,000 small files: all named same.txt, or each a name of its own.
Body ManyFiles(bool oneName) {
  std::string body;
  for (int part = 0; part < kParts; ++part) {
    const std::string name = oneName ? "same.txt" : "file-" + std::to_string(part) + ".txt";
    body += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name +
            "\"\r\nContent-Type: text/plain\r\n\r\npart " + std::to_string(part) + "\r\n";
  }
  return Body::Whole(body + "--" + kBoundary + "--\r\n");
}

// Every file of the folder removed, and how many there were.
int Empty(const std::wstring& folder) {
  int count = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) count += DeleteFileW((folder + L"\\" + found.cFileName).c_str()) ? 1 : 0;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

// Read + SaveIn of every file of the form into an empty folder, in ms; the folder keeps the files.
double SaveAll(const Body& body, const std::wstring& folder, bool& right) {
  Empty(folder);
  auto start = std::chrono::steady_clock::now();
  ComPtr<IUploadForm> form = ReadForm(body);
  std::wstring last;
  for (LONG index = 1; index <= kParts; ++index) last = SaveIn(form.Get(), index, folder);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  right = right && (last == L"same (1000).txt" || last == L"file-999.txt");
  return ms;
}

void ReportTimes(const char* input, const char* figure, std::vector<double> times, bool right) {
  std::sort(times.begin(), times.end());
  std::printf("RESULT\t%s\t%s\t%.3f\t%.3f\t%zu\t%s\n", input, figure, times[times.size() / 2], times.back(), times.size(),
              right ? "ok" : "WRONG names");
}

int Names(int runs, const std::wstring& folder) {
  const Body same = ManyFiles(true), different = ManyFiles(false);
  bool right = true;
  std::vector<double> sameTimes, differentTimes, besideCopies;
  SaveAll(same, folder, right);  // warm-up
  for (int run = 0; run < runs; ++run) {
    differentTimes.push_back(SaveAll(different, folder, right));
    sameTimes.push_back(SaveAll(same, folder, right));
    // The folder now holds same.txt to same (1000).txt: one more upload of that name.
    const Body one = Body::Whole("--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"same.txt\"\r\n\r\nx\r\n--" +
                                 kBoundary + "--\r\n");
    auto start = std::chrono::steady_clock::now();
    ComPtr<IUploadForm> form = ReadForm(one);
    right = SaveIn(form.Get(), 1, folder) == L"same (1001).txt" && right;
    besideCopies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  Empty(folder);
  ReportTimes("1000 parts", "Read + SaveIn of 1,000 files of 1,000 names", differentTimes, right);
  ReportTimes("1000 parts", "Read + SaveIn of 1,000 files of one name", sameTimes, right);
  ReportTimes("1 part", "Read + SaveIn of one name beside its 1,000 numbered copies", besideCopies, right);
  return right ? 0 : 1;
}

// Widens char by char without a code page, which suits ASCII paths.
std::wstring WideOf(const char* text) { return std::wstring(text, text + std::strlen(text)); }

int Times(std::size_t megabytes, int runs, const std::wstring& folder) {
  // A megabyte is 2^20 bytes here: 20 becomes 20971520.
  const std::size_t size = megabytes << 20;
  ReadAndSave(size, folder);  // warm-up
  std::vector<double> times;
  bool right = true;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    // The call stands before && so that a run still takes place, and is timed, after an earlier
    // one has failed.
    right = ReadAndSave(size, folder) && right;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  // The two figures are the median and the slowest run. With an even count the median is the upper
  // of the middle two: 4 runs take index 2. runs must be at least 1.
  std::printf("RESULT\t%zu MB\tRead + SaveIn (ours, QPUploadForm)\t%.3f\t%.3f\t%d\t%s\n", megabytes, times[times.size() / 2],
              times.back(), runs, right ? "ok" : "WRONG bytes saved");
  return right ? 0 : 1;
}

// The first free slot of the handle table. Wine answers 0 to GetProcessHandleCount; this shows
// instead whether handles are left open: one left per piece would move it on by a slot a piece.
std::uintptr_t FirstFreeHandle() {
  HANDLE probe = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(probe);
  return reinterpret_cast<std::uintptr_t>(probe);
}

// 200 MB (or TOTAL) in pieces: the time of each whole upload, and what it adds to the peak working
// set and to the process's handles.
int Pieces(std::size_t megabytes, std::size_t pieceMegabytes, int runs, const std::wstring& pieces,
           const std::wstring& folder) {
  const std::size_t total = megabytes << 20, piece = pieceMegabytes << 20;
  bool right = UploadInPieces(8 << 20, piece, "bench-warm", pieces, folder);  // warm-up
  std::vector<double> times;
  DWORD handlesBefore = 0, handlesAfter = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
  const std::uintptr_t freeBefore = FirstFreeHandle();
  ResetPeak();
  SIZE_T base = PeakWorkingSet();
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    right = UploadInPieces(total, piece, "bench-" + std::to_string(run), pieces, folder) && right;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  SIZE_T added = PeakWorkingSet() - base;
  GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
  const std::uintptr_t freeAfter = FirstFreeHandle();
  std::sort(times.begin(), times.end());
  std::printf("RESULT\t%zu MB\tin %zu MB pieces (ours, QPUploadForm.Chunks)\t%.3f\t%.3f\t%d\t%s\n", megabytes,
              pieceMegabytes, times[times.size() / 2], times.back(), runs, right ? "ok" : "WRONG bytes saved");
  std::printf("PIECES\t%zu MB pieces\t%zu pieces a run\t%lu bytes of peak working set added\t"
              "handle count %lu before, %lu after\tfirst free handle 0x%llx before, 0x%llx after\n",
              pieceMegabytes, (total + piece - 1) / piece, static_cast<unsigned long>(added),
              static_cast<unsigned long>(handlesBefore), static_cast<unsigned long>(handlesAfter),
              static_cast<unsigned long long>(freeBefore), static_cast<unsigned long long>(freeAfter));
  return right ? 0 : 1;
}

int Memory(const std::wstring& folder) {
  ReadAndSave(1 << 20, folder);  // the library loaded, its tables built
  int status = 0;
  for (std::size_t megabytes : {1, 20, 100}) {
    // If the peak can't be reset, the highest peak so far is the baseline, and only growth beyond
    // it counts. The sizes run upwards, so a larger body can still show.
    SIZE_T before = PeakWorkingSet();
    bool reset = ResetPeak();
    SIZE_T base = reset ? PeakWorkingSet() : before;
    bool right = ReadAndSave(megabytes << 20, folder);
    SIZE_T added = PeakWorkingSet() - base;
    std::printf("MEMORY\tpeak working set that Read + SaveIn of %zu MB adds\t%lu bytes\tat most 2 MB\t%s\n", megabytes,
                static_cast<unsigned long>(added), right && added <= (2u << 20) ? "met" : "NOT met");
    // Missing the 2 MB target shows in the printed line only; the exit status changes for wrong
    // bytes alone.
    if (!right) status = 1;
  }
  return status;
}

}  // namespace

int main(int count, char** words) {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int status = 2;
  if (count == 5 && std::strcmp(words[1], "times") == 0)
    status = Times(std::strtoul(words[2], nullptr, 10), std::atoi(words[3]), WideOf(words[4]));
  else if (count == 3 && std::strcmp(words[1], "memory") == 0)
    status = Memory(WideOf(words[2]));
  else if (count == 4 && std::strcmp(words[1], "names") == 0)
    status = Names(std::atoi(words[2]), WideOf(words[3]));
  else if (count == 7 && std::strcmp(words[1], "pieces") == 0)
    status = Pieces(std::strtoul(words[2], nullptr, 10), std::strtoul(words[3], nullptr, 10), std::atoi(words[4]),
                    WideOf(words[5]), WideOf(words[6]));
  else
    std::fprintf(stderr, "usage: bench_form times MEGABYTES RUNS FOLDER | memory FOLDER | names RUNS FOLDER |\n"
                         "                  pieces MEGABYTES PIECE_MEGABYTES RUNS PIECES_FOLDER FOLDER\n");
  CoUninitialize();
  return status;
}
