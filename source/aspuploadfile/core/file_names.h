// The rules for file names and paths that a client or a page gives, shared by the upload scan and
// the form: a plain name, the last segment, the extension, and whether a path climbs out of or
// stays inside its folder. Plain C++.
#pragma once

#include <string>
#include <string_view>

namespace upload {

// Whether the name can be used as it stands as a plain Windows file name: 1 to 255 units, none of
// < > : " | ? * / \ ; or control units, no trailing dot or space, not . or .., and not a device name
// (CON PRN AUX NUL CLOCK$ CONIN$ CONOUT$ COM0-9 LPT0-9, COM and LPT with a superscript 1-3, in any
// case, also with an extension or spaces before it).
bool IsPlainFileName(std::u16string_view name);

// The last segment of a name or path (after its last \ or /; the whole text when it has neither).
std::u16string_view LastSegment(std::u16string_view path);

// The last segment when it is a plain file name (IsPlainFileName), else empty: such a name is
// refused whole, never shortened or patched.
std::u16string SafeFileName(std::u16string_view clientName);

// The text after the last "." (possibly empty); empty when there is no ".".
std::u16string ExtensionOf(std::u16string_view clientName);

// Whether a path has a segment that leads to the folder above: "..", or any other run of dots and
// spaces with two dots or more, which Windows takes for ".." once it drops trailing dots and spaces.
bool ClimbsOut(std::u16string_view path);

// Whether a name that the page gave stays inside the target directory: plain file names joined by
// \ or /, so that a relative subfolder (sub\x.jpg) passes, while a .. segment, a root, a drive, a
// UNC or \\?\ prefix, a stream colon and a last segment that is no plain file name do not.
bool StaysInsideTarget(std::u16string_view targetFileName);

// A path that names its drive and root ("C:\", "C:/") or a share ("\\server\share"): a relative one
// would depend on the host's current folder (inetsrv under IIS). The device namespaces "\\.\" and
// "\\?\" are no share.
bool IsAbsolutePath(std::u16string_view path);

}  // namespace upload
