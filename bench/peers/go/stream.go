package main

import (
	"bytes"
	"fmt"
	"io"
	"mime/multipart"
	"os"
	"path/filepath"
	"runtime"
	"sort"
	"strconv"
	"strings"
	"time"
)

// The body read from its file and each file part copied into a new file as it is parsed: what the
// form library does, for bodies too large to hold.
func streamOnce(body, boundary, target string) (int64, error) {
	input, err := os.Open(body)
	if err != nil {
		return 0, err
	}
	defer input.Close()
	reader := multipart.NewReader(input, boundary)
	var written int64
	for {
		part, err := reader.NextPart()
		if err == io.EOF {
			return written, nil
		}
		if err != nil {
			return written, err
		}
		if part.FileName() == "" {
			if _, err := io.Copy(io.Discard, part); err != nil {
				return written, err
			}
			continue
		}
		output, err := os.Create(target)
		if err != nil {
			return written, err
		}
		n, err := io.Copy(output, part)
		written += n
		if closeErr := output.Close(); err == nil {
			err = closeErr
		}
		if err != nil {
			return written, err
		}
	}
}

// Compared a piece at a time, so that the check adds nothing to the peak memory measured.
func sameFiles(a, b string) bool {
	first, err := os.Open(a)
	if err != nil {
		return false
	}
	defer first.Close()
	second, err := os.Open(b)
	if err != nil {
		return false
	}
	defer second.Close()
	x, y := make([]byte, 1<<20), make([]byte, 1<<20)
	for {
		n, errX := io.ReadFull(first, x)
		m, errY := io.ReadFull(second, y)
		if n != m || !bytes.Equal(x[:n], y[:m]) {
			return false
		}
		if errX != nil || errY != nil {
			return errX == errY || (n == m && (errX == io.ErrUnexpectedEOF || errX == io.EOF) && (errY == io.ErrUnexpectedEOF || errY == io.EOF))
		}
	}
}

// peers stream LABEL BODY BOUNDARY CONTENT OUTPUT_DIR RUNS
func streamMain(arguments []string) {
	label, body, boundary, content, output := arguments[0], arguments[1], arguments[2], arguments[3], arguments[4]
	runs, _ := strconv.Atoi(arguments[5])
	target := filepath.Join(output, "photo.jpg")
	figure := "Go " + strings.TrimPrefix(runtime.Version(), "go") + " mime/multipart, streaming (" + runtime.GOOS + ")"
	var times []float64
	status := "ok"
	for run := 0; run <= runs; run++ {
		os.Remove(target)
		start := time.Now()
		if _, err := streamOnce(body, boundary, target); err != nil {
			status = "refused: " + err.Error()
			break
		}
		if run > 0 {
			times = append(times, float64(time.Since(start).Nanoseconds())/1e6)
		}
		if !sameFiles(target, content) {
			status = "WRONG: stored file differs"
		}
	}
	os.Remove(target)
	printResult(label, figure, times, status)
}

// The RESULT line of a figure: the median and the slowest of its times, in ms.
func printResult(label, figure string, times []float64, status string) {
	if len(times) == 0 {
		fmt.Printf("RESULT\t%s\t%s\t-\t-\t0\t%s\n", label, figure, status)
		return
	}
	sort.Float64s(times)
	fmt.Printf("RESULT\t%s\t%s\t%.3f\t%.3f\t%d\t%s\n", label, figure, times[len(times)/2], times[len(times)-1], len(times), status)
}
