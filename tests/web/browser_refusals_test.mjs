// A call the host refuses tells the caller why, on the page: all nodes
// busy, too many calls from the caller's address, a page on another site
// that is not this board's, and a door that could not start.
import { createServer } from "node:http";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { check, runTest, sleep } from "./support/run.mjs";
import { startHost } from "./support/host.mjs";
import { launchBrowser, statusLine, waitForScreen } from "./support/browser.mjs";
import { isMenu } from "./support/game.mjs";

async function waitForStatus(page, wanted, host, ms = 15000) {
  for (let waited = 0; waited < ms; waited += 50) {
    if ((await statusLine(page)) === wanted) return;
    await sleep(50);
  }
  check(false, `the page did not say "${wanted}"; it says "${await statusLine(page)}"\nhost log:\n${host.log()}`);
}

// A page of another site that opens the host's socket, as a board's own
// page would that the host was not told of (--origin).
async function foreignSite(cleanUp, hostPort) {
  const own = `http://127.0.0.1:${hostPort}`;
  const html = `<!DOCTYPE html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="${own}/xterm.css"><link rel="stylesheet" href="${own}/kavro.css"></head>
<body><main><div id="terminal" data-socket="ws://127.0.0.1:${hostPort}/ws"></div>
<p id="status" role="status"></p><button id="call-again" type="button" hidden>Call again</button></main>
<script src="${own}/xterm.js"></script><script src="${own}/kavro.js"></script></body></html>`;
  const server = createServer((request, response) => {
    response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  cleanUp(() => {
    // The browser's connections kept alive would hold the close up.
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  });
  return `http://127.0.0.1:${server.address().port}/`;
}

await runTest("browser_refusals", async (opts, scratch, cleanUp) => {
  const { browser, page } = await launchBrowser(opts, cleanUp);
  const tab = async () => {
    const another = await browser.newPage();
    await another.setViewport({ width: 900, height: 640 });
    return another;
  };
  const place = (name) => {
    const dir = join(scratch, name);
    mkdirSync(dir, { recursive: true });
    return dir;
  };

  // One node: the first caller has it.
  const one = await startHost(opts, place("one"), cleanUp, ["--nodes", "1"]);
  await page.goto(`http://127.0.0.1:${one.port}/`);
  await waitForScreen(page, "the first caller's menu", isMenu);
  const second = await tab();
  await second.goto(`http://127.0.0.1:${one.port}/`);
  await waitForStatus(second, "All nodes are busy. Please call again later.", one);
  check(!(await second.$eval("#call-again", (button) => button.hidden)), "no offer to call again");
  const foreign = await tab();
  await foreign.goto(await foreignSite(cleanUp, one.port));
  await waitForStatus(foreign, "This is not this board's page.", one);

  // One call from an address.
  const perAddress = await startHost(opts, place("per-address"), cleanUp, ["--per-ip", "1"]);
  const third = await tab();
  await third.goto(`http://127.0.0.1:${perAddress.port}/`);
  await waitForScreen(third, "the menu", isMenu);
  const fourth = await tab();
  await fourth.goto(`http://127.0.0.1:${perAddress.port}/`);
  await waitForStatus(fourth, "Too many calls from your address at once. Please hang up one first.", perAddress);

  // A node directory that cannot be made.
  const broken = place("broken");
  const failing = await startHost(opts, broken, cleanUp);
  writeFileSync(join(failing.dir, "nodes"), "in the way");
  const fifth = await tab();
  await fifth.goto(`http://127.0.0.1:${failing.port}/`);
  await waitForStatus(fifth, "The door could not start.", failing);
  check(one.log().includes("web: refused 127.0.0.1: All nodes are busy."), `host log:\n${one.log()}`);
});
