// A browser call that outlives its connection, in a real browser: a reload
// mid-game shows the same board on the same door and the next arrow moves
// it; the browser's network dropped (DevTools' offline mode, and the open
// connection cut on the line to the host) and back within the hold resumes;
// dropped for longer, the door ends as on a hang-up and a new call starts at
// the title; a second tab with the call's token takes the call over; a
// made-up token gets a new call.
import { check, runTest, sleep } from "./support/run.mjs";
import { startHost } from "./support/host.mjs";
import { startLine } from "./support/line.mjs";
import { launchBrowser, quietScreen, screenRows, statusLine } from "./support/browser.mjs";
import { isMenu, movesShown, playMoves } from "./support/game.mjs";

const HOLD_SECONDS = 3;
const TOKEN_KEY = "kavro.call";

async function waitForStatus(page, wanted, host, ms = 15000) {
  for (let waited = 0; waited < ms; waited += 50) {
    if ((await statusLine(page)) === wanted) return;
    await sleep(50);
  }
  check(false, `the page did not say "${wanted}"; it says "${await statusLine(page)}"\nhost log:\n${host.log()}`);
}

async function waitForRows(page, what, test, host, ms = 15000) {
  for (let waited = 0; waited < ms; waited += 50) {
    const rows = await screenRows(page);
    if (test(rows)) return rows;
    await sleep(50);
  }
  check(false, `${what} not shown in ${ms} ms; the screen:\n${(await screenRows(page)).join("\n")}\n` +
               `status: ${await statusLine(page)}\nhost log:\n${host.log()}`);
}

const count = (text, part) => text.split(part).length - 1;

// The screen as it stands once the door has drawn it.
async function settled(page) {
  return (await quietScreen(page)).join("\n");
}

async function startGame(page, host) {
  await waitForRows(page, "the menu", isMenu, host);
  await quietScreen(page);
  await page.keyboard.press("p");
  await waitForRows(page, "the board", (rows) => movesShown(rows) === 0, host);
}

await runTest("browser_resume", async (opts, scratch, cleanUp) => {
  const { browser, page } = await launchBrowser(opts, cleanUp);
  const host = await startHost(opts, scratch, cleanUp, ["--hold", String(HOLD_SECONDS), "--ping-seconds", "1"]);
  const line = await startLine(host.port, cleanUp);
  const address = `http://127.0.0.1:${line.port}/`;
  const dropNetwork = async () => {
    await page.setOfflineMode(true);
    line.cut();
  };

  // A reload mid-game: the same board, score and moves, on the same door.
  await page.goto(address);
  await startGame(page, host);
  await playMoves(page, 4);
  const beforeReload = await settled(page);
  await page.reload();
  await waitForRows(page, "the board after the reload", (rows) => movesShown(rows) === 4, host);
  check((await settled(page)) === beforeReload,
        `after the reload the screen is\n${(await screenRows(page)).join("\n")}\nwas\n${beforeReload}`);
  await waitForStatus(page, "Connected.", host);
  check(count(host.log(), " started pid ") === 1, `a door was started for the reload:\n${host.log()}`);
  check(count(host.log(), "node 1: held call resumed") === 1, `the host did not resume the call:\n${host.log()}`);
  await playMoves(page, 1);

  // The network drops out and comes back within the hold.
  const beforeCut = await settled(page);
  await dropNetwork();
  await waitForStatus(page, "reconnecting…", host);
  await sleep(1000);
  await page.setOfflineMode(false);
  await waitForStatus(page, "Connected.", host);
  await waitForRows(page, "the board after the cut", (rows) => movesShown(rows) === 5, host);
  check((await settled(page)) === beforeCut, `after the cut the screen is\n${(await screenRows(page)).join("\n")}`);
  check(count(host.log(), " started pid ") === 1, `a door was started after the cut:\n${host.log()}`);
  check(count(host.log(), "node 1: held call resumed") === 2, `the cut call was not resumed:\n${host.log()}`);
  await playMoves(page, 1);

  // Dropped for longer than the hold: the door is hung up, and calling
  // again gets a new call at the title.
  await dropNetwork();
  await waitForStatus(page, "reconnecting…", host);
  for (let waited = 0; !host.log().includes("node 1: exited"); waited += 100) {
    check(waited < 20000, `the held call's door did not end:\n${host.log()}`);
    await sleep(100);
  }
  check(host.log().includes(`node 1: held call given up after ${HOLD_SECONDS} s`), `no give-up logged:\n${host.log()}`);
  check(/node 1: exited with code 0\b/.test(host.log()), `the door did not end as on a hang-up:\n${host.log()}`);
  await waitForStatus(page, "The board cannot be reached.", host);
  await page.setOfflineMode(false);
  await page.click("#call-again");
  await waitForRows(page, "the title of a new call", isMenu, host);
  await waitForStatus(page, "The last call has ended; this is a new call.", host);
  check(count(host.log(), " started pid ") === 2, `no new door for the new call:\n${host.log()}`);

  // A second tab with the call's token takes the call over.
  await startGame(page, host);
  await playMoves(page, 2);
  const beforeTab = await settled(page);
  const token = await page.evaluate((key) => sessionStorage.getItem(key), TOKEN_KEY);
  check(/^[0-9a-f]{64}$/.test(token ?? ""), `the page keeps no token: ${token}`);
  check(!(await page.url()).includes(token), "the token is in the page's address");
  const second = await browser.newPage();
  await second.setViewport({ width: 900, height: 640 });
  await second.evaluateOnNewDocument((key, value) => sessionStorage.setItem(key, value), TOKEN_KEY, token);
  await second.goto(address);
  await waitForRows(second, "the board in the second tab", (rows) => movesShown(rows) === 2, host);
  check((await settled(second)) === beforeTab, `the second tab shows\n${(await screenRows(second)).join("\n")}`);
  await waitForStatus(page, "The call went on in another window.", host);
  check(count(host.log(), " started pid ") === 2, `a door was started for the second tab:\n${host.log()}`);
  await playMoves(second, 1);

  // A made-up token: a new call, and the second tab's call goes on.
  const third = await browser.newPage();
  await third.setViewport({ width: 900, height: 640 });
  await third.evaluateOnNewDocument((key) => sessionStorage.setItem(key, "5".repeat(64)), TOKEN_KEY);
  await third.goto(address);
  await waitForRows(third, "the title of the made-up token's call", isMenu, host);
  await waitForStatus(third, "The last call has ended; this is a new call.", host);
  check(count(host.log(), " started pid ") === 3, `no new door for the made-up token:\n${host.log()}`);
  await second.bringToFront();
  await playMoves(second, 1);
  check(!host.log().includes(token), "the token is in the host's log");
});
