// A caller over TLS: the board's nginx, set up from docs/nginx-kavro.conf
// with a self-signed certificate, in front of the host; the page comes over
// https under /kavro/, opens wss:// through nginx, and plays.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, runTest, sleep } from "./support/run.mjs";
import { startHost } from "./support/host.mjs";
import { launchBrowser, statusLine, waitForScreen, quietScreen } from "./support/browser.mjs";
import { needNginx, startNginx } from "./support/nginx.mjs";
import { isMenu, movesShown, playMoves } from "./support/game.mjs";

await runTest("browser_tls", async (opts, scratch, cleanUp) => {
  needNginx();
  const { page } = await launchBrowser(opts, cleanUp, ["--ignore-certificate-errors"]);
  // As README runs it behind nginx: the browser's address from X-Forwarded-For.
  const host = await startHost(opts, scratch, cleanUp, ["--proxy", "127.0.0.1"]);
  const nginx = await startNginx(opts, scratch, cleanUp, host.port);

  const sockets = [];
  const cdp = await page.createCDPSession();
  await cdp.send("Network.enable");
  cdp.on("Network.webSocketCreated", (event) => sockets.push(event.url));

  const site = `https://127.0.0.1:${nginx.port}`;
  await page.goto(`${site}/kavro`);
  check(page.url() === `${site}/kavro/`, `/kavro led to ${page.url()}`);
  await waitForScreen(page, "the menu over TLS", isMenu).catch((error) => {
    throw new Error(`${error.message}\nnginx:\n${nginx.log()}\nhost:\n${host.log()}`);
  });
  check(sockets.length === 1 && sockets[0] === `wss://127.0.0.1:${nginx.port}/kavro/ws`,
        `the page opened ${sockets.join(", ") || "no socket"}`);

  await quietScreen(page);
  await page.keyboard.press("p");
  await waitForScreen(page, "the board over TLS", (rows) => movesShown(rows) === 0);
  await playMoves(page, 3);
  mkdirSync(opts.artefacts, { recursive: true });
  await page.screenshot({ path: join(opts.artefacts, "browser_tls_game.png") });
  check((await statusLine(page)) === "Connected.", `status: ${await statusLine(page)}`);

  // nginx logs the upgraded connection when it closes: hang up.
  await page.close();
  let access = "";
  for (let waited = 0; waited < 5000 && !/"GET \/kavro\/ws HTTP\/1\.1" 101 /.test(access); waited += 50) {
    await sleep(50);
    access = nginx.accessLog();
  }
  check(/"GET \/kavro\/ws HTTP\/1\.1" 101 /.test(access), `nginx did not upgrade /kavro/ws:\n${access}`);
});
