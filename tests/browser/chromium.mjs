// Debian's chromium, headless, through playwright-core (which downloads no browser), for the
// browser tests: a persistent context with a profile of its own in the scratch folder.
import { chromium } from "playwright-core";
import { accessSync, constants, mkdtempSync } from "node:fs";
import { delimiter, join } from "node:path";

function onPath(program) {
  for (const directory of (process.env.PATH || "").split(delimiter)) {
    const candidate = join(directory, program);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {}
  }
  throw new Error(`${program} is not on PATH (./dev setup installs it)`);
}

export function launchChromium(scratch) {
  return chromium.launchPersistentContext(mkdtempSync(join(scratch, "profile-")), {
    executablePath: onPath("chromium"),
    headless: true,
    chromiumSandbox: process.getuid() !== 0,  // the sandbox cannot start as root
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}
