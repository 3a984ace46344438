// A caller in a real browser: the host serves the page, the page shows the
// door's menu, keys start a game and slide the tiles, the call ends with the
// door and the page offers to call again. A screenshot of the game is kept.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, runTest } from "./support/run.mjs";
import { startHost } from "./support/host.mjs";
import { launchBrowser, quietScreen, statusLine, waitForScreen } from "./support/browser.mjs";
import { isMenu, movesShown, playMoves } from "./support/game.mjs";

// The PC's 16 colours as the browser computes them.
const PC_COLOURS = new Set(
  ["000000", "aa0000", "00aa00", "aa5500", "0000aa", "aa00aa", "00aaaa", "aaaaaa",
   "555555", "ff5555", "55ff55", "ffff55", "5555ff", "ff55ff", "55ffff", "ffffff"].map((hex) => {
    const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
    return `rgb(${r}, ${g}, ${b})`;
  }));

await runTest("browser_play", async (opts, scratch, cleanUp) => {
  const { page } = await launchBrowser(opts, cleanUp);
  const host = await startHost(opts, scratch, cleanUp);
  const origin = `http://127.0.0.1:${host.port}`;
  const elsewhere = [];
  page.on("request", (request) => {
    if (!request.url().startsWith(`${origin}/`) && !request.url().startsWith(`ws://127.0.0.1:${host.port}/`)) {
      elsewhere.push(request.url());
    }
  });

  await page.goto(`${origin}/`);
  await waitForScreen(page, "the menu", isMenu);
  check((await statusLine(page)) === "Connected.", `status: ${await statusLine(page)}`);
  check(await page.evaluate(() => document.fonts.check('16px "DejaVu Mono"')), "the page's font did not load");
  const font = await page.evaluate(() => getComputedStyle(document.querySelector(".xterm-rows")).fontFamily);
  check(font.includes("DejaVu Mono"), `the terminal is drawn in ${font}`);

  await quietScreen(page);
  await page.keyboard.press("p");
  await waitForScreen(page, "the board", (rows) => movesShown(rows) === 0);
  await playMoves(page, 6);

  const colours = await page.$$eval(".xterm-rows span", (spans) =>
    [...new Set(spans.flatMap((span) => [getComputedStyle(span).color, getComputedStyle(span).backgroundColor]))]);
  const strange = colours.filter((colour) => !PC_COLOURS.has(colour) && colour !== "rgba(0, 0, 0, 0)");
  check(strange.length === 0, `colours outside the PC's 16: ${strange.join(", ")}`);

  mkdirSync(opts.artefacts, { recursive: true });
  const shot = join(opts.artefacts, "browser_game.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);

  // Quit the game and pass the scoreboard: the door says goodbye and ends.
  await page.keyboard.press("q");
  await waitForScreen(page, "the play-again question", (rows) => rows.some((row) => /Play Again/i.test(row)));
  await page.keyboard.press("n");
  await waitForScreen(page, "the scoreboard", (rows) => rows.some((row) => /SCOREBOARD/.test(row)));
  await quietScreen(page);
  await page.keyboard.press("Enter");
  await waitForScreen(page, "the goodbye", (rows) => rows.some((row) => /Goodbye/.test(row)));
  await page.waitForFunction(() => document.getElementById("status").textContent === "The call has ended.",
                             { timeout: 15000 }).catch(async () => {
    check(false, `the page did not say the call ended; status: ${await statusLine(page)}\nhost log:\n${host.log()}`);
  });
  check(!(await page.$eval("#call-again", (button) => button.hidden)), "no offer to call again");

  await page.click("#call-again");
  await waitForScreen(page, "the menu of the second call", isMenu);
  check((await statusLine(page)) === "Connected.", `second call's status: ${await statusLine(page)}`);
  check(elsewhere.length === 0, `the page loaded from elsewhere: ${elsewhere.join(", ")}`);
});
