package main

import (
	"fmt"
	"os"
	"path/filepath"
	"runtime"
	"strconv"
	"strings"
	"time"
)

// The assembler's file work alone, as a server does it per piece: the partial file opened, the
// piece written at its offset, the file closed; the whole file renamed into place at the end. The
// pieces come from memory, the same pattern as bench_form's.
func piecesOnce(total, piece int64, folder string, buffer []byte) (string, error) {
	partial, target := filepath.Join(folder, "upload.part"), filepath.Join(folder, "upload.bin")
	os.Remove(target)
	for offset := int64(0); offset < total; offset += piece {
		size := piece
		if total-offset < size {
			size = total - offset
		}
		for i := int64(0); i < size; i++ {
			buffer[i] = contentByte(offset + i)
		}
		file, err := os.OpenFile(partial, os.O_CREATE|os.O_WRONLY, 0o644)
		if err != nil {
			return "", err
		}
		_, err = file.WriteAt(buffer[:size], offset)
		if closeErr := file.Close(); err == nil {
			err = closeErr
		}
		if err != nil {
			return "", err
		}
	}
	return target, os.Rename(partial, target)
}

func contentByte(at int64) byte { return byte((uint64(at) * 2654435761) >> 13) }

func patternRight(path string, total int64) bool {
	stored, err := os.ReadFile(path)
	if err != nil || int64(len(stored)) != total {
		return false
	}
	for i, b := range stored {
		if b != contentByte(int64(i)) {
			return false
		}
	}
	return true
}

// peers pieces MEGABYTES PIECE_MEGABYTES RUNS FOLDER
func piecesMain(arguments []string) {
	megabytes, _ := strconv.ParseInt(arguments[0], 10, 64)
	pieceMegabytes, _ := strconv.ParseInt(arguments[1], 10, 64)
	runs, _ := strconv.Atoi(arguments[2])
	folder := arguments[3]
	total, piece := megabytes<<20, pieceMegabytes<<20
	figure := fmt.Sprintf("in %d MB pieces, Go %s WriteAt (%s)", pieceMegabytes, strings.TrimPrefix(runtime.Version(), "go"), runtime.GOOS)
	buffer := make([]byte, piece)
	var times []float64
	status := "ok"
	for run := 0; run <= runs; run++ {
		start := time.Now()
		target, err := piecesOnce(total, piece, folder, buffer)
		if err != nil {
			status = "failed: " + err.Error()
			break
		}
		if run > 0 {
			times = append(times, float64(time.Since(start).Nanoseconds())/1e6)
		}
		if run == runs && !patternRight(target, total) {
			status = "WRONG: stored file differs"
		}
		os.Remove(target)
	}
	printResult(fmt.Sprintf("%d MB", megabytes), figure, times, status)
}
