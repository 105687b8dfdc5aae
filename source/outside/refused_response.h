// The host's Response interface with every member refused (E_NOTIMPL): the hosts
// override the few members they offer and list RefusedResponse where they would list IResponse.
#pragma once

#include "asp_host.h"

namespace outside {

class RefusedResponse : public IResponse {
 public:
  STDMETHODIMP get_Buffer(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Buffer(VARIANT_BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP get_ContentType(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ContentType(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Expires(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Expires(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_ExpiresAbsolute(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP put_ExpiresAbsolute(DATE) override { return E_NOTIMPL; }
  STDMETHODIMP get_Cookies(IRequestDictionary**) override { return E_NOTIMPL; }
  STDMETHODIMP get_Status(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Status(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Add(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddHeader(BSTR, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AppendToLog(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP BinaryWrite(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP Clear() override { return E_NOTIMPL; }
  STDMETHODIMP End() override { return E_NOTIMPL; }
  STDMETHODIMP Flush() override { return E_NOTIMPL; }
  STDMETHODIMP Redirect(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Write(VARIANT) override { return E_NOTIMPL; }
  STDMETHODIMP WriteBlock(short) override { return E_NOTIMPL; }
  STDMETHODIMP IsClientConnected(VARIANT_BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP get_CharSet(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_CharSet(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP Pics(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_CacheControl(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_CacheControl(BSTR) override { return E_NOTIMPL; }
};

}  // namespace outside

// Answers to the identifier of the interface it implements.
__CRT_UUID_DECL(outside::RefusedResponse, 0xD97A6DA0, 0xA864, 0x11cf, 0x83, 0xBE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8)
