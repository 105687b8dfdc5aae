// Sends the capture's form with HttpClient and MultipartFormDataContent to CAPTURE_URL.
using System;
using System.Net.Http;
using System.Net.Http.Headers;

static class HttpClientSend {
  static byte[] FromHex(string hex) {
    var bytes = new byte[hex.Length / 2];
    for (int at = 0; at < bytes.Length; ++at) bytes[at] = Convert.ToByte(hex.Substring(2 * at, 2), 16);
    return bytes;
  }

  static int Main() {
    var form = new MultipartFormDataContent();
    form.Add(new StringContent(Environment.GetEnvironmentVariable("CAPTURE_TITLE")), "title");
    form.Add(new StringContent(Environment.GetEnvironmentVariable("CAPTURE_NOTE")), "note");
    var file = new ByteArrayContent(FromHex(Environment.GetEnvironmentVariable("CAPTURE_CONTENT_HEX")));
    file.Headers.ContentType = new MediaTypeHeaderValue("text/plain");
    form.Add(file, "upload", Environment.GetEnvironmentVariable("CAPTURE_FILE_NAME"));
    using (var client = new HttpClient()) {
      var answer = client.PostAsync(Environment.GetEnvironmentVariable("CAPTURE_URL"), form).Result;
      return answer.IsSuccessStatusCode ? 0 : 1;
    }
  }
}
