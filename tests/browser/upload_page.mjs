// Drives the served upload page with a real browser: Debian's chromium, headless, through
// playwright-core (which downloads no browser). Chooses a file of every byte value and random
// bytes, fills the text fields, submits, and checks the page's answer and the stored bytes; then
// files named in Japanese, with accents and with an emoji, with such text in the fields, which the
// UTF-8 page must show and store as typed; then a file of a refused extension, whose fragment must
// be shown; a name with a capital first (Holiday.Jpg), which the page's hint admits; the form
// library's page (form/), whose note must be shown line by line; and on the ANSI page (ansi/), the
// reference the browser makes of a Japanese name refused.
//   node upload_page.mjs URL UPLOAD_FOLDER SCRATCH_FOLDER TAG    (the chosen files are named TAG.*)
import { randomBytes } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { launchChromium } from "./chromium.mjs";

const [url, uploads, scratch, tag] = process.argv.slice(2);
const failures = [];
const check = (condition, what) => { if (!condition) failures.push(what); };

async function submit(page, file, title, comment, at = "/") {
  await page.goto(url + at);
  await page.setInputFiles('input[name="upload"]', file);
  await page.fill('input[name="title"]', title);
  await page.fill('input[name="comment"]', comment);
  await Promise.all([page.waitForURL(url + at, { waitUntil: "load" }), page.click('input[type="submit"]')]);
  await page.waitForSelector("#answer");
}

const browser = await launchChromium(scratch);
try {
  const page = browser.pages()[0] || (await browser.newPage());

  // Every byte value, then random ones.
  const bytes = Buffer.concat([Buffer.from([...Array(256).keys()]), randomBytes(3000)]);
  const file = join(scratch, `${tag}.pdf`);
  writeFileSync(file, bytes);
  const title = `Café <b>menu</b> & "prices"`;
  await submit(page, file, title, "100% <i>sure</i>");
  const stored = await page.textContent("#stored").catch(() => null);
  check(stored === `Stored as ${tag}.pdf.`, `the answer is "${stored}", not "Stored as ${tag}.pdf."`);
  check((await page.textContent("#title")) === title, "the title does not come back as typed");
  check((await page.$("#title b")) === null, "the title's markup reached the page unencoded");
  const comment = await page.textContent("#comment");
  check(comment === "100% <i>sure</i>", `the comment comes back as ${JSON.stringify(comment)}`);
  const storedPath = join(uploads, `${tag}.pdf`);
  check(existsSync(storedPath) && readFileSync(storedPath).equals(bytes),
        `${storedPath} does not hold the bytes chosen`);
  check((await page.textContent("#files")).includes(`${tag}.pdf (${bytes.length} bytes)`),
        "the stored file is not in the page's list");

  // Names and fields beyond ASCII on the UTF-8 page.
  for (const [suffix, title] of [["日本.txt", "Zoë 日本"], ["résumé.txt", "crème brûlée"], ["😀 smile.txt", "👍 ok"]]) {
    const name = `${tag}.${suffix}`;
    const content = Buffer.concat([Buffer.from(title), randomBytes(100)]);
    const chosen = join(scratch, name);
    writeFileSync(chosen, content);
    await submit(page, chosen, title, `${suffix} ½`);
    const answer = await page.textContent("#stored").catch(() => null);
    check(answer === `Stored as ${name}.`, `the answer for ${name} is "${answer}"`);
    check((await page.textContent("#title")) === title, `the title "${title}" does not come back as typed`);
    check((await page.textContent("#comment")) === `${suffix} ½`, `the comment for ${name} does not come back as typed`);
    const storedAt = join(uploads, name);
    check(existsSync(storedAt) && readFileSync(storedAt).equals(content), `${storedAt} does not hold the bytes chosen`);
  }

  // A capital first, as some cameras and people spell it: the page's hint names Jpg, so it is stored.
  const holiday = `${tag}.Holiday.Jpg`;
  const holidayBytes = randomBytes(700);
  writeFileSync(join(scratch, holiday), holidayBytes);
  await submit(page, join(scratch, holiday), "t", "c");
  const holidayAnswer = await page.textContent("#stored").catch(() => null);
  check(holidayAnswer === `Stored as ${holiday}.`, `the answer for ${holiday} is "${holidayAnswer}"`);
  check((await page.textContent("form")).includes("Jpg"), "the page's hint does not name the spelling Jpg");
  check(existsSync(join(uploads, holiday)) && readFileSync(join(uploads, holiday)).equals(holidayBytes),
        `${holiday} is not stored byte for byte`);

  // The form library's page: a note of three lines shown on three lines.
  const note = "first line\nsecond <line>\nthird";
  await page.goto(url + "/form/");
  await page.setInputFiles('input[name="files"]', join(scratch, holiday));
  await page.fill('textarea[name="note"]', note);
  await Promise.all([page.waitForURL(url + "/form/", { waitUntil: "load" }), page.click('input[type="submit"]')]);
  const shown = await page.innerText("#note").catch(() => null);
  check(shown === note, `the form page shows the note as ${JSON.stringify(shown)}`);
  check((await page.textContent("#saved")).includes(`${holiday} (700 bytes): ${holiday}`),
        `the form page does not list ${holiday} as saved`);
  check(existsSync(join(uploads, "form", holiday)), `the form page did not save ${holiday}`);

  // A refused extension: the fragment, and nothing stored.
  const refused = join(scratch, `${tag}.exe`);
  writeFileSync(refused, randomBytes(500));
  await submit(page, refused, "t", "c");
  const answer = await page.textContent("#answer");
  check(answer.includes("extension exe is not allowed"), `no refusal for .exe in "${answer.trim()}"`);
  check((await page.$("#stored")) === null, "the .exe is reported stored");
  check(!existsSync(join(uploads, `${tag}.exe`)), "the .exe was stored");
  check((await page.$eval("h1", (heading) => getComputedStyle(heading).textAlign)) !== "center" &&
        (await page.$eval("form", (form) => getComputedStyle(form).textAlign)) !== "center",
        "the fragment centres the rest of the page");

  // The ANSI page: windows-1252 has no 日本, so the browser sends the name as character references,
  // which the component refuses.
  const japanese = join(scratch, `${tag}.日本.txt`);
  await submit(page, japanese, "t", "c", "/ansi/");
  const ansiAnswer = await page.textContent("#answer");
  check(ansiAnswer.includes("&#26085;&#26412;.txt") && ansiAnswer.includes("is not a plain file name"),
        `the ANSI page does not refuse the referenced name: "${ansiAnswer.trim()}"`);
} finally {
  await browser.close();
}

if (failures.length) {
  for (const failure of failures) console.log(`FAIL: ${failure}`);
  process.exit(1);
}
console.log("PASS: chromium uploads through the example page");
