// The Node.js peers: busboy, @fastify/busboy and formidable, each parsing the same bodies from
// memory and writing the file part to a new file, timed per operation as every benchmark here is.
//   node peers.js CASES.tsv OUTPUT_DIR [BUDGET_MS]
'use strict';
const fs = require('fs');
const path = require('path');
const { Readable } = require('stream');
const busboy = require('busboy');
const FastifyBusboy = require('@fastify/busboy');
const { formidable } = require('formidable');

function readCases(list) {
  // The cost by size is measured against Go alone.
  return fs.readFileSync(list, 'latin1').split('\n').filter(Boolean).map((line) => line.split('\t'))
    .filter((columns) => columns[7] !== 'size').map(([name, contentType, body, content]) => (
      { name, contentType, body: fs.readFileSync(body), content: fs.readFileSync(content) }));
}

// The file part's bytes, gathered and written with one write, as the floor does.
function collectInto(stream, target, done, fail) {
  const chunks = [];
  stream.on('error', fail);
  stream.on('data', (chunk) => chunks.push(chunk));
  stream.on('end', () => {
    fs.writeFileSync(target, Buffer.concat(chunks));
    done();
  });
}

// busboy and @fastify/busboy share their events but for the one that ends the form.
function busboyStyle(makeParser, finishEvent) {
  return (input, target) => new Promise((resolve, reject) => {
    const parser = makeParser({ headers: { 'content-type': input.contentType } });
    let files = 0;
    let finished = false;
    const settle = () => finished && files === 0 && resolve();
    parser.on('file', (_name, stream) => { files += 1; collectInto(stream, target, () => { files -= 1; settle(); }, reject); });
    parser.on('error', reject);
    parser.on(finishEvent, () => { finished = true; settle(); });
    parser.end(input.body);
  });
}

const withBusboy = busboyStyle((options) => busboy(options), 'close');
const withFastifyBusboy = busboyStyle((options) => new FastifyBusboy(options), 'finish');

// formidable reads a request and writes each file itself, into a new file of its own naming.
async function withFormidable(input, target, directory) {
  const request = Readable.from([input.body]);
  request.headers = { 'content-type': input.contentType, 'content-length': String(input.body.length) };
  const form = formidable({ uploadDir: directory, maxFileSize: 1 << 30, allowEmptyFiles: true, minFileSize: 0 });
  const [, files] = await form.parse(request);
  fs.renameSync(files.photo[0].filepath, target);
}

// Whatever a run leaves behind is removed outside the clock, by `clean`.
async function timeOne(budgetMs, clean, run) {
  const times = [];
  for (let warm = 0; warm < 5; warm += 1) { clean(); await run(); }
  const budget = process.hrtime.bigint() + BigInt(budgetMs) * 1000000n;
  while (times.length < 5 || (times.length < 200 && process.hrtime.bigint() < budget)) {
    clean();
    const start = process.hrtime.bigint();
    await run();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], p99: times[Math.ceil(times.length * 0.99) - 1], runs: times.length };
}

async function main() {
  const [list, output, budgetMs = '3000'] = process.argv.slice(2);
  fs.mkdirSync(output, { recursive: true });
  const peers = [
    ['busboy 1.6.0 (Node.js ' + process.version + ')', withBusboy],
    ['@fastify/busboy 3.2.7', withFastifyBusboy],
    ['formidable 3.5.4', withFormidable],
  ];
  let wrong = false;
  for (const input of readCases(list)) {
    for (const [figure, parse] of peers) {
      const target = path.join(output, 'photo.jpg');
      let status = 'ok';
      let result = { median: NaN, p99: NaN, runs: 0 };
      try {
        result = await timeOne(Number(budgetMs), () => { if (fs.existsSync(target)) fs.unlinkSync(target); },
          () => parse(input, target, output));
        if (!fs.readFileSync(target).equals(input.content)) { status = 'WRONG: stored file differs'; wrong = true; }
      } catch (error) {
        status = 'refused: ' + String(error.message || error).split('\n')[0];
      }
      const number = (x) => (Number.isNaN(x) ? '-' : x.toFixed(4));
      console.log(['RESULT', input.name, figure, number(result.median), number(result.p99), result.runs, status].join('\t'));
    }
  }
  process.exitCode = wrong ? 1 : 0;
}

main();
