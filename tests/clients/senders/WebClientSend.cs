// Sends the file named by the first argument with WebClient.UploadFile to CAPTURE_URL.
using System;
using System.Net;

static class WebClientSend {
  static int Main(string[] arguments) {
    using (var client = new WebClient()) {
      client.UploadFile(Environment.GetEnvironmentVariable("CAPTURE_URL"), "POST", arguments[0]);
    }
    return 0;
  }
}
