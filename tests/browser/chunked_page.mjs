// A real browser sends a large file in pieces of 1 MB, three at a time, to the chunked example on
// a page host that takes bodies of 2 MB at most; halfway the host is killed and started again.
// Dropzone retries the pieces that failed and goes on; Flow.js, its page opened anew and the file
// chosen again, asks for each piece whether it is there and sends only those that are not. Each
// file saved must be the one sent, and the folder of the pieces keep nothing of it.
//   node chunked_page.mjs WINE ASPHOST_EXE SITE_WINDOWS_PATH SITE_FOLDER SCRATCH_FOLDER MEGABYTES
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { launchChromium } from "./chromium.mjs";

const [wine, asphost, siteWindows, site, scratch, megabytes] = process.argv.slice(2);
const uploads = join(dirname(site), "build", "uploads");
const pieceCount = Number(megabytes);
const failures = [];
const check = (condition, what) => { if (!condition) failures.push(what); };
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// The page host, on the port given (0: a free one), once it says where it serves.
function startHost(port) {
  const host = spawn(wine, [asphost, "serve", siteWindows, "--port", String(port), "--max-body", "2097152"],
                     { stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the host did not start: ${said}`)), 60000);
    const listen = (data) => {
      said += data;
      const found = said.match(/serving .* on http:\/\/127\.0\.0\.1:(\d+)\//);
      if (found) { clearTimeout(timer); resolve({ host, port: Number(found[1]) }); }
    };
    host.stdout.on("data", listen);
    host.stderr.on("data", listen);
    host.on("exit", () => { clearTimeout(timer); reject(new Error(`the host ended: ${said}`)); });
  });
}

function kill(host) {
  if (host.exitCode !== null || host.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => { host.removeAllListeners("exit"); host.on("exit", resolve); host.kill("SIGKILL"); });
}

// Resolves once `count` pieces have been answered 200 on this page.
function piecesAnswered(page, count) {
  let answered = 0;
  return new Promise((resolve) => {
    page.on("requestfinished", async (request) => {
      if (request.method() !== "POST") return;
      const response = await request.response();
      if (response && response.status() === 200 && ++answered === count) resolve();
    });
  });
}

async function statusOf(page, seconds) {
  await page.waitForFunction(() => /^(sent|error)/.test(document.getElementById("status").textContent),
                             null, { timeout: seconds * 1000 });
  return page.textContent("#status");
}

function checkStored(name, bytes, client) {
  let stored = null;
  try { stored = readFileSync(join(uploads, "chunked", name)); } catch {}
  check(stored !== null && sha256(stored) === sha256(bytes), `${client}: ${name} is not stored as sent`);
  const left = readdirSync(join(uploads, "pieces")).filter((file) => file !== "pieces.sweep");
  check(left.length === 0, `${client}: the folder of the pieces keeps ${JSON.stringify(left)}`);
}

mkdirSync(join(scratch, "chosen"), { recursive: true });
// The host is started again on another port: a 32-bit host killed with connections open now and
// then leaves its sockets, the listening one too, with Wine's server for good. Dropzone's pieces, on the page it
// loaded from the first, are sent on to the second as they leave the browser.
let { host, port } = await startHost(0);
let newPort = 0;
const browser = await launchChromium(scratch);
try {
  // Dropzone: the host dies with pieces in flight; the pieces that fail are sent again once the
  // host is back (held meanwhile, as a network that waits), and the upload goes on from its record.
  {
    const name = "dropped clip.mp4";
    const bytes = randomBytes(pieceCount * 1024 * 1024 + 4321);
    writeFileSync(join(scratch, "chosen", name), bytes);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${port}/default.asp`);
    // A piece in flight to the killed host may be left without an answer (its socket stays open in
    // Wine's server, as above): it is sent again after 5 s rather than the page's 2 minutes.
    await page.evaluate(() => { Dropzone.instances[0].options.timeout = 5000; });
    const halfway = piecesAnswered(page, Math.floor(pieceCount / 2));
    await page.setInputFiles("input.dz-hidden-input", join(scratch, "chosen", name));
    await halfway;
    let restarted;
    const back = new Promise((resolve) => { restarted = resolve; });
    await page.route("**/default.asp", async (route) => {
      const secondPort = await back;
      await route.continue({ url: route.request().url().replace(`:${port}/`, `:${secondPort}/`) });
    });
    await kill(host);
    ({ host, port: newPort } = await startHost(0));
    restarted(newPort);
    const status = await statusOf(page, 120);
    check(status === `sent ${name}`, `Dropzone: the page says ${status}`);
    checkStored(name, bytes, "Dropzone");
    await page.close();
  }
  // Flow.js: the host dies, the page is opened anew, and the file chosen again resumes.
  {
    const name = "flowed clip.bin";
    const bytes = randomBytes(pieceCount * 1024 * 1024 + 1234);
    writeFileSync(join(scratch, "chosen", name), bytes);
    let page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${newPort}/flow.html`);
    port = newPort;
    const halfway = piecesAnswered(page, Math.floor(pieceCount / 2));
    await page.setInputFiles("#choose", join(scratch, "chosen", name));
    await halfway;
    await kill(host);
    await page.close();
    ({ host, port } = await startHost(0));
    page = await browser.newPage();
    let posted = 0;
    page.on("request", (request) => { if (request.method() === "POST") posted++; });
    await page.goto(`http://127.0.0.1:${port}/flow.html`);
    await page.setInputFiles("#choose", join(scratch, "chosen", name));
    const status = await statusOf(page, 120);
    check(status === `sent ${name}`, `Flow.js: the page says ${status}`);
    const pieces = pieceCount + 1;  // its pieces are of 1 MB at most: the last holds the rest
    check(posted > 0 && posted <= pieces - Math.floor(pieceCount / 2),
          `Flow.js: ${posted} of ${pieces} pieces sent again after the restart, not only the missing ones`);
    checkStored(name, bytes, "Flow.js");
    await page.close();
  }
} finally {
  await browser.close();
  await kill(host);
}

// exitCode, not exit(): output to a pipe is written after this, and exit() would cut it.
if (failures.length) {
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exitCode = 1;
} else console.log(`PASS: chromium sends ${megabytes} MB in pieces through Dropzone and Flow.js across a restart of the host`);
