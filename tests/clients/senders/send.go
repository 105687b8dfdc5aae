// Sends the capture's form with mime/multipart to CAPTURE_URL.
package main

import (
	"bytes"
	"encoding/hex"
	"mime/multipart"
	"net/http"
	"os"
)

func main() {
	content, err := hex.DecodeString(os.Getenv("CAPTURE_CONTENT_HEX"))
	if err != nil {
		panic(err)
	}
	var body bytes.Buffer
	form := multipart.NewWriter(&body)
	form.WriteField("title", os.Getenv("CAPTURE_TITLE"))
	form.WriteField("note", os.Getenv("CAPTURE_NOTE"))
	file, err := form.CreateFormFile("upload", os.Getenv("CAPTURE_FILE_NAME"))
	if err != nil {
		panic(err)
	}
	file.Write(content)
	form.Close()
	answer, err := http.Post(os.Getenv("CAPTURE_URL"), form.FormDataContentType(), &body)
	if err != nil {
		panic(err)
	}
	if answer.StatusCode != 200 {
		panic(answer.Status)
	}
}
