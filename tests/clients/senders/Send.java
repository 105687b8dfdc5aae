// Sends the capture's form with Apache httpmime, in the mode given as the first argument, to
// CAPTURE_URL.
import java.nio.charset.StandardCharsets;
import org.apache.http.client.methods.CloseableHttpResponse;
import org.apache.http.client.methods.HttpPost;
import org.apache.http.entity.ContentType;
import org.apache.http.entity.mime.HttpMultipartMode;
import org.apache.http.entity.mime.MultipartEntityBuilder;
import org.apache.http.impl.client.CloseableHttpClient;
import org.apache.http.impl.client.HttpClients;

public class Send {
  public static void main(String[] arguments) throws Exception {
    HttpMultipartMode mode = HttpMultipartMode.valueOf(arguments[0]);
    String hex = System.getenv("CAPTURE_CONTENT_HEX");
    byte[] content = new byte[hex.length() / 2];
    for (int at = 0; at < content.length; ++at) content[at] = (byte) Integer.parseInt(hex.substring(2 * at, 2 * at + 2), 16);
    ContentType text = ContentType.create("text/plain", StandardCharsets.UTF_8);
    MultipartEntityBuilder form = MultipartEntityBuilder.create().setMode(mode);
    // The browser-compatible mode writes the file's name in the builder's charset.
    if (mode == HttpMultipartMode.BROWSER_COMPATIBLE) form.setCharset(StandardCharsets.UTF_8);
    form.addTextBody("title", System.getenv("CAPTURE_TITLE"), text);
    form.addTextBody("note", System.getenv("CAPTURE_NOTE"), text);
    form.addBinaryBody("upload", content, ContentType.create("text/plain"), System.getenv("CAPTURE_FILE_NAME"));
    HttpPost post = new HttpPost(System.getenv("CAPTURE_URL"));
    post.setEntity(form.build());
    try (CloseableHttpClient client = HttpClients.createDefault(); CloseableHttpResponse answer = client.execute(post)) {
      if (answer.getStatusLine().getStatusCode() != 200) throw new IllegalStateException(answer.getStatusLine().toString());
    }
  }
}
