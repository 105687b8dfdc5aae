// The Go peer: the standard library's mime/multipart, parsing the same bodies from memory and
// writing the file part to a new file, timed per operation as every benchmark here is. Built for
// Linux it runs natively; built for Windows it runs under Wine, as our libraries do.
//
//	peers CASES.tsv OUTPUT_DIR [BUDGET_MS]
//	peers stream LABEL BODY BOUNDARY CONTENT OUTPUT_DIR RUNS   (stream.go)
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

type bodyCase struct {
	name, boundary string
	body, content  []byte
}

func readCases(list string) []bodyCase {
	text, err := os.ReadFile(list)
	if err != nil {
		panic(err)
	}
	var cases []bodyCase
	for _, line := range strings.Split(strings.TrimRight(string(text), "\n"), "\n") {
		columns := strings.Split(line, "\t")
		body, err := os.ReadFile(columns[2])
		if err != nil {
			panic(err)
		}
		content, err := os.ReadFile(columns[3])
		if err != nil {
			panic(err)
		}
		boundary := strings.SplitN(columns[1], "boundary=", 2)[1]
		cases = append(cases, bodyCase{columns[0], boundary, body, content})
	}
	return cases
}

// One buffer for the parts of every run, allocated once (as ours keeps its buffers), so that the
// figure is the parser's and not the garbage collector's.
var partBuffer = make([]byte, 0, 1<<20)

func readPart(part io.Reader) ([]byte, error) {
	data := partBuffer[:0]
	for {
		if len(data) == cap(data) {
			data = append(data, 0)[:len(data)] // a larger part than any before: grown once
		}
		n, err := part.Read(data[len(data):cap(data)])
		data = data[:len(data)+n]
		if err == io.EOF {
			partBuffer = data[:0]
			return data, nil
		}
		if err != nil {
			return nil, err
		}
	}
}

// The file part's bytes, gathered and written with one write, as the floor does.
func parse(input bodyCase, target string) error {
	reader := multipart.NewReader(bytes.NewReader(input.body), input.boundary)
	for {
		part, err := reader.NextPart()
		if err == io.EOF {
			return nil
		}
		if err != nil {
			return err
		}
		if part.FileName() == "" {
			continue
		}
		data, err := readPart(part)
		if err != nil {
			return err
		}
		if err := os.WriteFile(target, data, 0o644); err != nil {
			return err
		}
	}
}

// Whatever a run leaves behind is removed outside the clock, by clean.
func timeOne(budget time.Duration, clean func(), run func() error) (median, p99 float64, runs int, err error) {
	for warm := 0; warm < 5; warm++ {
		clean()
		if err = run(); err != nil {
			return
		}
	}
	var times []float64
	end := time.Now().Add(budget)
	for len(times) < 5 || (len(times) < 200 && time.Now().Before(end)) {
		clean()
		start := time.Now()
		if err = run(); err != nil {
			return
		}
		times = append(times, float64(time.Since(start).Nanoseconds())/1e6)
	}
	sort.Float64s(times)
	return times[len(times)/2], times[(len(times)*99+99)/100-1], len(times), nil
}

func main() {
	if len(os.Args) == 8 && os.Args[1] == "stream" {
		streamMain(os.Args[2:])
		return
	}
	if len(os.Args) == 6 && os.Args[1] == "pieces" {
		piecesMain(os.Args[2:])
		return
	}
	cases, output := readCases(os.Args[1]), os.Args[2]
	if err := os.MkdirAll(output, 0o755); err != nil {
		panic(err)
	}
	target := filepath.Join(output, "photo.jpg")
	budget := 3 * time.Second
	if len(os.Args) > 3 {
		ms, err := strconv.Atoi(os.Args[3])
		if err != nil {
			panic(err)
		}
		budget = time.Duration(ms) * time.Millisecond
	}
	figure := "Go " + strings.TrimPrefix(runtime.Version(), "go") + " mime/multipart"
	if runtime.GOOS == "windows" {
		figure += " (Windows build, under Wine)"
	}
	wrong := false
	for _, input := range cases {
		median, p99, runs, err := timeOne(budget, func() { os.Remove(target) }, func() error {
			return parse(input, target)
		})
		status := "ok"
		if err != nil {
			status = "refused: " + err.Error()
		} else if stored, _ := os.ReadFile(target); !bytes.Equal(stored, input.content) {
			status, wrong = "WRONG: stored file differs", true
		}
		if err != nil {
			fmt.Printf("RESULT\t%s\t%s\t-\t-\t0\t%s\n", input.name, figure, status)
		} else {
			fmt.Printf("RESULT\t%s\t%s\t%.4f\t%.4f\t%d\t%s\n", input.name, figure, median, p99, runs, status)
		}
	}
	if wrong {
		os.Exit(1)
	}
}
