// Debian's chromium, headless, driven over the DevTools protocol by
// puppeteer-core, and the caller's screen read from the page's DOM rows.
import { accessSync, constants, existsSync } from "node:fs";
import { createRequire } from "node:module";
import { delimiter, join } from "node:path";
import { check, skip, sleep } from "./run.mjs";

function onPath(name) {
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    const file = join(dir, name);
    try {
      accessSync(file, constants.X_OK);
      return file;
    } catch {
      // not in this one
    }
  }
  return undefined;
}

// Flags that keep chromium off a closed network and out of first-run work;
// its sandbox refuses to run as root, and only then is it turned off.
const FLAGS = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--window-size=900,640",
];

export async function launchBrowser(opts, cleanUp, extraFlags = []) {
  if (!existsSync(join(opts["web-root"], "index.html"))) skip(`the page is missing (no ${opts["web-root"]}/index.html)`);
  const chromium = process.env.KAVRO_CHROMIUM || onPath("chromium");
  if (!chromium) skip("chromium not found (install Debian's chromium, or set KAVRO_CHROMIUM)");
  let puppeteer;
  try {
    puppeteer = createRequire(join(opts.modules, "..", "package.json"))("puppeteer-core");
  } catch (error) {
    skip(`puppeteer-core is missing from ${opts.modules} (${error.code})`);
  }
  const root = process.getuid?.() === 0;
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [...FLAGS, ...(root ? ["--no-sandbox"] : []), ...extraFlags],
  });
  cleanUp(() => browser.close());
  const page = await browser.newPage();
  await page.setViewport({ width: 900, height: 640 });
  return { browser, page };
}

// The terminal's 25 rows as the DOM renderer drew them.
export async function screenRows(page) {
  return page.$$eval(".xterm-rows > div", (rows) => rows.map((row) => row.textContent.replace(/\u00a0/g, " ")));
}

export async function statusLine(page) {
  return page.$eval("#status", (element) => element.textContent);
}

// Waits until test(rows) holds, polling the page.
export async function waitForScreen(page, what, test, ms = 10000) {
  let rows = [];
  for (let waited = 0; waited < ms; waited += 50) {
    rows = await screenRows(page);
    if (test(rows)) return rows;
    await sleep(50);
  }
  check(false, `${what} not shown in ${ms} ms; the screen:\n${rows.join("\n")}\nstatus: ${await statusLine(page)}`);
}

// Waits until the screen has not changed for ms (the door's animations done).
export async function quietScreen(page, ms = 300, limit = 10000) {
  let last = (await screenRows(page)).join("\n");
  let since = Date.now();
  const start = since;
  while (Date.now() - since < ms) {
    check(Date.now() - start < limit, `the screen did not settle in ${limit} ms`);
    await sleep(25);
    const now = (await screenRows(page)).join("\n");
    if (now !== last) {
      last = now;
      since = Date.now();
    }
  }
  return last.split("\n");
}
