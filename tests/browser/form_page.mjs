// A real browser sends several files through the form library: Debian's chromium, headless,
// through playwright-core. Three files chosen at once in <input type="file" multiple> (one of
// 20 MB, two with non-ASCII names), non-ASCII text in a field and a text area, a field repeated;
// every file must be saved byte for byte and every field come back whole.
//   node form_page.mjs URL SAVED_FOLDER SCRATCH_FOLDER
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchChromium } from "./chromium.mjs";

const [url, saved, scratch] = process.argv.slice(2);
const failures = [];
const check = (condition, what) => { if (!condition) failures.push(what); };

const chosen = join(scratch, "chosen");
mkdirSync(chosen, { recursive: true });
const files = [
  { name: "large photo.jpg", bytes: randomBytes(20 * 1024 * 1024) },
  { name: "été 日本語.txt", bytes: Buffer.from("première ligne\r\n--not a boundary\r\n", "utf8") },
  { name: "Ünïcödé ✓.bin", bytes: Buffer.concat([Buffer.from([...Array(256).keys()]), randomBytes(1000)]) },
];
for (const file of files) writeFileSync(join(chosen, file.name), file.bytes);

const browser = await launchChromium(scratch);
try {
  const page = browser.pages()[0] || (await browser.newPage());
  await page.goto(url);
  await page.setInputFiles('input[name="photos"]', files.map((file) => join(chosen, file.name)));
  const title = "Café <b>menu</b> & \"prices\" — 東京";
  const note = "first line\nsecond line, ünïcödé\nthird";
  await page.fill('input[name="title"]', title);
  await page.fill('textarea[name="note"]', note);
  await page.fill("#tag1", "red");
  await page.fill("#tag2", "grün");
  await Promise.all([page.waitForNavigation({ waitUntil: "load", timeout: 120000 }), page.click('input[type="submit"]')]);

  const error = await page.$("#error");
  check(error === null, `the page reports an error: ${error && (await error.textContent())}`);
  const fields = Object.fromEntries((await page.$$eval("p.field", (nodes) => nodes.map((node) => node.textContent)))
    .map((line) => { const [name, count, ...value] = line.split("|"); return [name, { count, value: value.join("|") }]; }));
  check(fields.title?.value === title, `the title came back as ${JSON.stringify(fields.title)}`);
  check(fields.note?.value === note.replace(/\n/g, "\r\n"), `the note came back as ${JSON.stringify(fields.note)}`);
  check(fields.tag?.count === "2" && fields.tag?.value === "red, grün", `the tags came back as ${JSON.stringify(fields.tag)}`);

  const listed = await page.$$eval("p.file", (nodes) => nodes.map((node) => node.textContent.split("|")));
  check(listed.length === 3, `${listed.length} files listed, not 3 (the empty input is no file)`);
  for (const [index, file] of files.entries()) {
    const [field, fileName, size, , savedAs] = listed[index] || [];
    check(field === "photos" && fileName === file.name && Number(size) === file.bytes.length,
          `file ${index + 1} is listed as ${JSON.stringify(listed[index])}`);
    let bytes = null;
    try { bytes = readFileSync(join(saved, savedAs || file.name)); } catch {}
    check(bytes !== null && bytes.equals(file.bytes), `${file.name} is not saved byte for byte`);
  }
  const names = readdirSync(saved).sort();
  check(JSON.stringify(names) === JSON.stringify(files.map((file) => file.name).sort()),
        `the saved folder holds ${JSON.stringify(names)}`);
} finally {
  await browser.close();
}

if (failures.length) {
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exit(1);
}
console.log("PASS: chromium sends three files, one of 20 MB, and non-ASCII fields through the form library");
