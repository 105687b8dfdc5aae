// The objects a read form hands out: the fields, one field's values, the files, one file, and the
// enumerators that For Each walks them with.
#pragma once

#include <memory>
#include <vector>

#include "form_data.h"
#include "form_object.h"

namespace qpform {

IDispatch* NewFields(std::shared_ptr<const FormData> data);
IDispatch* NewField(std::shared_ptr<const FormData> data, const Field* field);  // null: a name not sent
IDispatch* NewFiles(std::shared_ptr<FormData> data);
IDispatch* NewFile(const FormData& data, std::shared_ptr<UploadedFile> file);  // keeps the saves' settings, not the form

// The field of this name, or null.
const Field* FindField(const FormData& data, const std::u16string& name);

// The field that a key names, as Request.Form takes it: a number (or a Variant holding one) is its
// position from 1, anything else its name (a text that looks like a number too).
const Field* FieldOfKey(const FormData& data, const VARIANT& key);

// Joined as Request.Form joins them; Empty for no value.
VARIANT JoinedValues(const Field* field);

// The item for a key of a collection: an index from 1 (subscript out of range beyond the count), or
// a name (any other Variant as its text). Answers the index from 0, or -1 for a name.
long IndexOfKey(const VARIANT& key, std::size_t count, std::u16string& name);

}  // namespace qpform
