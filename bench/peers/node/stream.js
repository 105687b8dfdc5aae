// busboy streaming, as the form library works: the body read from its file in 64 KB pieces and the
// file part piped into a new file as it is parsed.
//   node stream.js LABEL BODY CONTENT_TYPE CONTENT OUTPUT_DIR RUNS
'use strict';
const fs = require('fs');
const path = require('path');
const busboy = require('busboy');

const [label, body, contentType, content, output, runs] = process.argv.slice(2);
const target = path.join(output, 'photo.jpg');

function once() {
  return new Promise((resolve, reject) => {
    const parser = busboy({ headers: { 'content-type': contentType }, limits: { fileSize: Infinity } });
    let pending = 1;
    const settle = () => { if (--pending === 0) resolve(); };
    parser.on('file', (_name, stream) => {
      pending += 1;
      const file = fs.createWriteStream(target);
      file.on('finish', settle);
      file.on('error', reject);
      stream.pipe(file);
    });
    parser.on('field', () => {});
    parser.on('error', reject);
    parser.on('close', settle);
    fs.createReadStream(body, { highWaterMark: 64 * 1024 }).on('error', reject).pipe(parser);
  });
}

// Compared a piece at a time, so that the check adds nothing to the peak memory measured.
function sameFiles(a, b) {
  const [x, y] = [fs.openSync(a, 'r'), fs.openSync(b, 'r')];
  const [bx, by] = [Buffer.alloc(1 << 20), Buffer.alloc(1 << 20)];
  try {
    for (;;) {
      const n = fs.readSync(x, bx, 0, bx.length, null), m = fs.readSync(y, by, 0, by.length, null);
      if (n !== m || !bx.subarray(0, n).equals(by.subarray(0, m))) return false;
      if (n === 0) return true;
    }
  } finally {
    fs.closeSync(x);
    fs.closeSync(y);
  }
}

(async () => {
  const times = [];
  let status = 'ok';
  for (let run = 0; run <= Number(runs); run += 1) {
    fs.rmSync(target, { force: true });
    const start = process.hrtime.bigint();
    await once();
    if (run > 0) times.push(Number(process.hrtime.bigint() - start) / 1e6);
    if (!sameFiles(target, content)) status = 'WRONG: stored file differs';
  }
  fs.rmSync(target, { force: true });
  times.sort((a, b) => a - b);
  const version = require('busboy/package.json').version;
  console.log(['RESULT', label, `busboy ${version} (Node.js ${process.version}), streaming`, times[times.length >> 1].toFixed(3),
               times[times.length - 1].toFixed(3), times.length, status].join('\t'));
})().catch((error) => {
  console.log(['RESULT', label, 'busboy, streaming', '-', '-', 0, 'refused: ' + error.message].join('\t'));
  process.exit(1);
});
