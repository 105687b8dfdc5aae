/*
 * Presents the data of a read form to scripts as COM collections: the fields, the values of one
 * field, and the files. The collection objects share ownership of the FormData, so it lives as
 * long as they do. A numeric key to the fields or files is a position counted from 1 and must be
 * in range; other keys are names, and an unknown name is no error but gives a field without values
 * or a null file. For Each walks a list of Variants built when the enumeration starts.
 */
#include "collections.h"

#include <new>

#include "comframe/convert.h"
#include "comframe/raise.h"

namespace qpform {

using comframe::Bstr;
using comframe::Method;
using comframe::Variant;

namespace {

// For Each over a snapshot of Variants.
class VariantEnumerator final : public comframe::Object<VariantEnumerator, IEnumVARIANT> {
 public:
  // Clone passes its current position as `at`, so the copy continues from the same item and then
  // moves independently.
  explicit VariantEnumerator(std::vector<Variant> items, std::size_t at = 0) : items_(std::move(items)), at_(at) {}

  STDMETHODIMP Next(ULONG count, VARIANT* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    ULONG given = 0;
    // Asked for 5 with 3 left, this copies 3, reports 3 as fetched and returns S_FALSE, the sign
    // that the items have run out.
    for (; given < count && at_ < items_.size(); ++given, ++at_) {
      // VariantCopy clears its target first, so a slot that the caller left uninitialised must be
      // made empty before it.
      VariantInit(&out[given]);
      HRESULT hr = VariantCopy(&out[given], items_[at_].Get());
      if (FAILED(hr)) {
        // The caller is told that nothing was fetched and so would not free the copies already
        // made.
        for (ULONG undo = 0; undo < given; ++undo) VariantClear(&out[undo]);
        if (fetched) *fetched = 0;
        return hr;
      }
    }
    if (fetched) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    at_ = std::min(items_.size(), at_ + static_cast<std::size_t>(count));
    return at_ < items_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    at_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumVARIANT** copy) override {
    if (!copy) return E_POINTER;
    *copy = nullptr;
    return comframe::NoThrow([&] {
      // Strings are duplicated and objects gain a reference, so either enumerator can be released
      // first. A failed copy returns while the caller's pointer is still null.
      std::vector<Variant> items;
      for (const Variant& item : items_) {
        Variant duplicate;
        HRESULT hr = VariantCopy(duplicate.Get(), const_cast<VARIANT*>(item.Get()));
        if (FAILED(hr)) return hr;
        items.push_back(std::move(duplicate));
      }
      *copy = new VariantEnumerator(std::move(items), at_);
      return S_OK;
    });
  }

 private:
  ~VariantEnumerator() override = default;
  std::vector<Variant> items_;
  std::size_t at_;
};

IUnknown* NewEnumerator(std::vector<Variant> items) {
  auto* made = new VariantEnumerator(std::move(items));
  return static_cast<IEnumVARIANT*>(made);
}

// No reference is added: the Variant takes over the one the caller holds, so pass a newly made
// object and do not release it afterwards.
Variant DispatchVariant(IDispatch* object) {
  Variant value;
  V_VT(value.Get()) = VT_DISPATCH;
  V_DISPATCH(value.Get()) = object;
  return value;
}

class FieldsObject final : public FormObject<FieldsObject, IFormFields> {
 public:
  explicit FieldsObject(std::shared_ptr<const FormData> data) : data_(std::move(data)) {}

  // A name the form lacks still gives a field object, one built on a null field, so a script can
  // read it without testing first.
  STDMETHODIMP Item(VARIANT key, IDispatch** field) override {
    if (!field) return E_POINTER;
    *field = nullptr;
    return Method(this, [&] {
      *field = NewField(data_, FieldOfKey(*data_, key));
    });
  }
  STDMETHODIMP get_Count(LONG* count) override { return GetValue(count, static_cast<LONG>(data_->fields.size())); }
  STDMETHODIMP Key(LONG index, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    return Method(this, [&] {
      // Positions start at 1: with 3 fields, 1 to 3 are accepted and 3 reads fields[2].
      if (index < 1 || static_cast<std::size_t>(index) > data_->fields.size()) portable::Raise(portable::kSubscriptOutOfRange);
      *name = Bstr(data_->fields[static_cast<std::size_t>(index) - 1].name).Detach();
    });
  }
  // For Each over the fields yields their names as strings, whereas over the files it yields file
  // objects.
  STDMETHODIMP get__NewEnum(IUnknown** names) override {
    if (!names) return E_POINTER;
    *names = nullptr;
    return Method(this, [&] {
      std::vector<Variant> items;
      for (const Field& field : data_->fields) items.emplace_back(std::u16string_view(field.name));
      *names = NewEnumerator(std::move(items));
    });
  }

 private:
  ~FieldsObject() override = default;
  std::shared_ptr<const FormData> data_;
};

class FieldObject final : public FormObject<FieldObject, IFormField> {
 public:
  // `field` is null for a name the form lacks: Count is then 0, Name is empty, Item without an
  // index gives Empty and any index raises. Otherwise it must point into `data`, whose fields must
  // not be moved while this object lives.
  FieldObject(std::shared_ptr<const FormData> data, const Field* field) : data_(std::move(data)), field_(field) {}

  STDMETHODIMP Item(VARIANT index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    return Method(this, [&] {
      if (comframe::IsMissing(&index)) {
        *value = JoinedValues(field_);
        return;
      }
      Variant number;
      // Text that reads as a number is accepted as an index here, so "2" gives the second value;
      // IndexOfKey would take the same text as a name.
      if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(&comframe::Dereferenced(index)), 0, VT_I4)))
        portable::Raise(portable::kTypeMismatch);
      LONG at = V_I4(number.Get());
      if (!field_ || at < 1 || static_cast<std::size_t>(at) > field_->values.size())
        portable::Raise(portable::kSubscriptOutOfRange);
      *value = Variant(std::u16string_view(field_->values[static_cast<std::size_t>(at) - 1])).Detach();
    });
  }
  STDMETHODIMP get_Count(LONG* count) override { return GetValue(count, static_cast<LONG>(field_ ? field_->values.size() : 0)); }
  STDMETHODIMP get_Name(BSTR* name) override { return GetText(name, field_ ? field_->name : std::u16string()); }
  STDMETHODIMP get__NewEnum(IUnknown** values) override {
    if (!values) return E_POINTER;
    *values = nullptr;
    return Method(this, [&] {
      std::vector<Variant> items;
      if (field_)
        for (const std::u16string& value : field_->values) items.emplace_back(std::u16string_view(value));
      *values = NewEnumerator(std::move(items));
    });
  }

 private:
  ~FieldObject() override = default;
  std::shared_ptr<const FormData> data_;  // keeps field_ alive
  const Field* field_;
};

class FilesObject final : public FormObject<FilesObject, IFormFiles> {
 public:
  explicit FilesObject(std::shared_ptr<FormData> data) : data_(std::move(data)) {}

  STDMETHODIMP Item(VARIANT key, IDispatch** file) override {
    if (!file) return E_POINTER;
    *file = nullptr;
    return Method(this, [&] {
      std::u16string name;
      long index = IndexOfKey(key, data_->files.size(), name);
      if (index >= 0) {
        *file = NewFile(*data_, data_->files[static_cast<std::size_t>(index)]);
        return;
      }
      // The name is compared with the form field's name, not the file's. The first match wins, so
      // further files of one field are reached by position or For Each. Without a match the result
      // stays null and the call succeeds.
      for (const auto& candidate : data_->files) {
        if (SameName(candidate->field, name)) {
          *file = NewFile(*data_, candidate);
          return;
        }
      }
    });
  }
  STDMETHODIMP get_Count(LONG* count) override { return GetValue(count, static_cast<LONG>(data_->files.size())); }
  STDMETHODIMP get__NewEnum(IUnknown** files) override {
    if (!files) return E_POINTER;
    *files = nullptr;
    return Method(this, [&] {
      std::vector<Variant> items;
      // The file objects are all made now, and the enumerator's list owns them.
      for (const auto& file : data_->files) items.push_back(DispatchVariant(NewFile(*data_, file)));
      *files = NewEnumerator(std::move(items));
    });
  }

 private:
  ~FilesObject() override = default;
  std::shared_ptr<FormData> data_;
};

}  // namespace

// The pointer leads into `data` and is good only as long as that is. When names repeat, the first
// field wins.
const Field* FindField(const FormData& data, const std::u16string& name) {
  for (const Field& field : data.fields)
    if (SameName(field.name, name)) return &field;
  return nullptr;
}

// Null means a name that was not found; a number out of range raises in IndexOfKey instead.
const Field* FieldOfKey(const FormData& data, const VARIANT& key) {
  std::u16string name;
  const long index = IndexOfKey(key, data.fields.size(), name);
  return index >= 0 ? &data.fields[static_cast<std::size_t>(index)] : FindField(data, name);
}

// Values "a" and "b" give the string "a, b". A field whose one value is empty gives an empty
// string, while a missing field gives Empty. The caller owns the result and must clear it or hand
// it on.
VARIANT JoinedValues(const Field* field) {
  if (!field || field->values.empty()) {
    VARIANT empty;
    VariantInit(&empty);
    return empty;
  }
  std::u16string joined = field->values.front();
  for (std::size_t at = 1; at < field->values.size(); ++at) joined += u", " + field->values[at];
  return Variant(std::u16string_view(joined)).Detach();
}

// Returns the position counted from 0 for a numeric key, or -1 with `name` filled for any other.
// With a count of 3, key 3 returns 2, while 0 and 4 raise.
long IndexOfKey(const VARIANT& key, std::size_t count, std::u16string& name) {
  const VARIANT& value = comframe::Dereferenced(key);
  switch (V_VT(&value)) {
    // Strings are not listed, so "2" looks for something named 2. Boolean, Currency and Date
    // values also go by their text.
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8:
    case VT_INT: case VT_UINT: case VT_R4: case VT_R8: case VT_DECIMAL: {
      Variant number;
      // A number too large for 32 bits, such as 3000000000, fails to convert and is reported as
      // out of range like any other bad position.
      if (FAILED(VariantChangeType(number.Get(), const_cast<VARIANT*>(&value), 0, VT_I4))) portable::Raise(portable::kSubscriptOutOfRange);
      LONG index = V_I4(number.Get());
      if (index < 1 || static_cast<std::size_t>(index) > count) portable::Raise(portable::kSubscriptOutOfRange);
      return index - 1;
    }
    default:
      name = comframe::TextOf(value);
      return -1;
  }
}

// The pointer comes with a reference that belongs to the caller: the members above store it in
// their results without adding one.
IDispatch* NewFields(std::shared_ptr<const FormData> data) { return new FieldsObject(std::move(data)); }
IDispatch* NewField(std::shared_ptr<const FormData> data, const Field* field) {
  return new FieldObject(std::move(data), field);
}
IDispatch* NewFiles(std::shared_ptr<FormData> data) { return new FilesObject(std::move(data)); }

}  // namespace qpform
