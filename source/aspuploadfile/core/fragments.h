// The HTML fragments that the upload component writes into the page when it refuses a request or
// fails. Their text is returned byte for byte as pages have always received it; anything that comes
// from outside (a client file name, an extension, an error description) is HTML-escaped first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace upload {

// & < > " ' become &amp; &lt; &gt; &quot; &#39;; everything else is kept.
std::u16string HtmlEscape(std::u16string_view text);

// The request body is over the size the component accepts.
std::u16string SizeLimitFragment();
// The file was asked for as a string but no variable was given to hold it.
std::u16string MissingHolderFragment();
// The request has no file input (no filename= in it).
std::u16string NoFormInputFragment();
// The file input is there but names no file.
std::u16string NoFileFragment();
// The file is longer than the page allows.
std::u16string SizeFragment(std::u16string_view clientName, std::int64_t length, std::int64_t maximum);
// Any other failure, with its description.
std::u16string ErrorFragment(std::u16string_view description);
// The file's extension is refused by the extension lists.
std::u16string ExtensionRefusal(std::u16string_view extension);

}  // namespace upload
