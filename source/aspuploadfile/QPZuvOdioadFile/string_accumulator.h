// The string accumulator that the body capture builds its request text with: append a text,
// read the whole text. Appends are cheap: the capture appends once per body byte.
#pragma once

#include <string>

#include "QPZuvOdioadFile.h"
#include "comframe/object.h"

namespace qpupload {

class StringAccumulator final : public comframe::DualObject<StringAccumulator, IStringAccumulator> {
 public:
  static constexpr char16_t kErrorSource[] = u"QPZUVOdioadFile.StringAccumulator";

  STDMETHODIMP Append(BSTR text) override;
  STDMETHODIMP get_Text(BSTR* text) override;
  STDMETHODIMP Reserve(LONG characters) override;

 private:
  ~StringAccumulator() override = default;
  friend class comframe::Object<StringAccumulator, IStringAccumulator, ISupportErrorInfo>;

  std::u16string text_;
};

}  // namespace qpupload
