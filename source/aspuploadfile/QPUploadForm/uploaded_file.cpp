// An uploaded file: what the browser said of it, and its saves.
#include <new>

#include "collections.h"
#include "comframe/convert.h"
#include "comframe/raise.h"
#include "comframe/wide.h"
#include "core/file_names.h"
#include "core/form_errors.h"
#include "core/form_names.h"
#include "save.h"

namespace qpform {

using comframe::Bstr;
using comframe::Method;
using form::RaiseFormError;

namespace {

// A left-out argument counts as False, and is tested for before the conversion sees it.
bool OverwriteOf(const VARIANT& overwrite) { return !comframe::IsMissing(&overwrite) && comframe::BooleanOf(overwrite); }

// A relative path would land wherever the host's current folder is (inetsrv under IIS).
void RequireAbsolute(const std::u16string& path, const char16_t* what) {
  if (!upload::IsAbsolutePath(path))
    RaiseFormError(form::kFileNameRefused, std::u16string(what) + u" \"" + path +
                                                 u"\" is not an absolute path: give a drive and a backslash "
                                                 u"(C:\\uploads) or a share (\\\\server\\share)");
}

// A page may build the path from what the client sent: it never climbs out of its folder.
void RequireStaying(const std::u16string& path, const char16_t* what) {
  if (upload::ClimbsOut(path))
    RaiseFormError(form::kFileNameRefused, std::u16string(what) + u" \"" + path + u"\" climbs out of its folder with \"..\"");
}

// A page's view of one uploaded file. It copies shared pointers out of the form's data, so it
// keeps what it needs alive by itself. Both saves run their checks on the text first, and only
// Place or PlaceNumbered touches the disk.
class FileObject final : public FormObject<FileObject, IUploadedFile> {
 public:
  FileObject(const FormData& data, std::shared_ptr<UploadedFile> file)
      : acceptable_(data.acceptableExtensions), savedNumbers_(data.savedNumbers), file_(std::move(file)) {}

  STDMETHODIMP get_Name(BSTR* out) override { return GetText(out, file_->field); }
  STDMETHODIMP get_FileName(BSTR* out) override { return GetText(out, file_->fileName); }
  STDMETHODIMP get_ClientName(BSTR* out) override { return GetText(out, file_->clientName); }
  STDMETHODIMP get_ContentType(BSTR* out) override { return GetText(out, file_->contentType); }
  STDMETHODIMP get_Extension(BSTR* out) override {
    // Taken from the client's name, so that a page can still read the extension when FileName is
    // empty.
    return GetText(out, upload::ExtensionOf(upload::LastSegment(file_->clientName)));  // FileName is that segment or empty
  }
  // A double counts bytes exactly up to 2^53, where a 32-bit Long would end at 2 GB.
  STDMETHODIMP get_Size(double* bytes) override { return GetValue(bytes, static_cast<double>(file_->size)); }

  STDMETHODIMP SaveAs(VARIANT path, VARIANT overwrite, BSTR* saved) override {
    if (!saved) return E_POINTER;
    *saved = nullptr;
    return Method(this, [&] {
      std::u16string full = comframe::TextOf(path);
      RequireAbsolute(full, u"The path");
      std::u16string name(upload::LastSegment(full));
      std::u16string folder = full.substr(0, full.size() - name.size());
      CheckName(name, u"The name \"" + name + u"\" is not a plain file name");
      RequireStaying(full, u"The path");
      // Taken can come back with overwrite on too, when the name is the short alias of another
      // file.
      if (Place(*file_->content, FolderPath(folder), name, OverwriteOf(overwrite)) == Placement::Taken)
        RaiseFormError(form::kFileExists, u"The file \"" + full + u"\" exists already");
      *saved = Bstr(full).Detach();
    });
  }

  STDMETHODIMP SaveIn(VARIANT folder, VARIANT overwrite, BSTR* used) override {
    if (!used) return E_POINTER;
    *used = nullptr;
    return Method(this, [&] {
      if (file_->fileName.empty())
        RaiseFormError(form::kFileNameRefused, u"The browser's file name \"" + file_->clientName +
                                                     u"\" is not a plain file name: save the file with SaveAs and a name of your own");
      // The extension alone is checked here, because PlaceNumbered tests each candidate name for
      // being plain before it places anything.
      CheckExtension(file_->fileName);
      const std::u16string given = comframe::TextOf(folder);
      // Comes before the absolute path check, so that an empty folder gets a message of its own.
      if (given.empty()) portable::Raise(portable::kInvalidArgument, u"Give the folder to save in");
      RequireAbsolute(given, u"The folder");
      RequireStaying(given, u"The folder");
      const std::wstring path = FolderPath(given);
      // A pair not seen before starts at 0, which PlaceNumbered reads as no number used yet. The
      // bar can't occur in a Windows file name, so it parts folder and name clearly. PlaceNumbered
      // writes through this reference: a first save of a.txt that finds the name free leaves 1,
      // and the next without overwrite starts at a (2).txt. A save with overwrite leaves the
      // number alone.
      unsigned& lastNumber = (*savedNumbers_)[comframe::Utf16(path) + u"|" + file_->fileName];
      std::u16string name = PlaceNumbered(*file_->content, path, file_->fileName, OverwriteOf(overwrite), lastNumber);
      // Unlike SaveAs, which answers the full path, this answers the bare name, as the page can't
      // know which number was picked.
      if (!name.empty()) {
        *used = Bstr(name).Detach();
        return;
      }
      RaiseFormError(form::kFileExists, u"Every name for \"" + file_->fileName + u"\" is taken in the folder");
    });
  }

 private:
  // Private, so that outside code can neither delete the object directly nor declare one on the
  // stack.
  ~FileObject() override = default;

  // The stored name must be plain (no folder, stream, device or alias tricks) and of an admitted extension.
  void CheckName(const std::u16string& name, std::u16string refusal) {
    if (!upload::IsPlainFileName(name)) RaiseFormError(form::kFileNameRefused, std::move(refusal));
    CheckExtension(name);
  }
  void CheckExtension(const std::u16string& name) {
    const std::u16string extension = upload::ExtensionOf(name);
    if (!form::ExtensionAdmitted(*acceptable_, extension))
      RaiseFormError(form::kExtensionRefused, u"The extension \"" + extension + u"\" is not acceptable");
    // Where 8.3 names are on, pwn.asp1 is also PWN~1.ASP, which IIS runs as a page: only a list
    // that names the extension itself (and so passed the check above) admits it.
    const std::u16string alias = form::ScriptAliasExtension(extension);
    if (!alias.empty() && acceptable_->empty())
      RaiseFormError(form::kExtensionRefused, u"The extension \"" + extension + u"\" is not acceptable: the file's short (8.3) name would end in \"." +
                                                    alias + u"\", which the web server may run; list \"" + extension +
                                                    u"\" in AcceptableExtensions to admit it");
  }

  std::shared_ptr<const std::vector<std::u16string>> acceptable_;
  // Shared by the objects made from the same form data, so that a second file of the same name
  // starts past the number the first one took.
  std::shared_ptr<SavedNumbers> savedNumbers_;
  // A save may move the temporary file to its target and record that place in the content, so a
  // later save copies from there.
  std::shared_ptr<UploadedFile> file_;
};

}  // namespace

// Answers a bare pointer to a heap object; nothing here keeps or releases it, so the caller must
// take it over.
IDispatch* NewFile(const FormData& data, std::shared_ptr<UploadedFile> file) {
  return new FileObject(data, std::move(file));
}

}  // namespace qpform
