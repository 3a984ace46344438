// The page shows a PC's colours: on the menu, the credits and a game board,
// every cell's colours in the browser are those the door's own screen model
// gives for the same bytes (tests/programs/screen_colours), the bright ones
// that SGR 1 makes included, and no cursor block stands where the door put
// none.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, runTest, sleep } from "./support/run.mjs";
import { startHost } from "./support/host.mjs";
import { launchBrowser, quietScreen, waitForScreen } from "./support/browser.mjs";
import { isMenu, movesShown } from "./support/game.mjs";

// The PC's 16 colours by attribute nibble, as the browser computes them.
const PC = ["000000", "0000aa", "00aa00", "00aaaa", "aa0000", "aa00aa", "aa5500", "aaaaaa",
            "555555", "5555ff", "55ff55", "55ffff", "ff5555", "ff55ff", "ffff55", "ffffff"].map((hex) => {
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return `rgb(${r}, ${g}, ${b})`;
});

// The door's model of the screen the bytes make: 25 rows of 80 cells.
function modelOf(opts, bytes) {
  check(opts["screen-model"], "--screen-model is required");
  const out = execFileSync(opts["screen-model"], [], { input: bytes, maxBuffer: 1 << 20 }).toString();
  return out.trim().split("\n").map((line) => {
    const cells = [];
    for (let i = 0; i < line.length; i += 4) {
      const attr = parseInt(line.slice(i, i + 2), 16);
      cells.push({ fg: attr & 0x0f, bg: (attr >> 4) & 0x07, ch: parseInt(line.slice(i + 2, i + 4), 16) });
    }
    return cells;
  });
}

// Each cell the page drew: its character and computed colours.
async function pageCells(page) {
  return page.$$eval(".xterm-rows > div", (rows) => rows.map((row) => {
    const cells = [];
    const walk = (node, style) => {
      if (node.nodeType === Node.TEXT_NODE) {
        for (const ch of node.textContent) cells.push({ ch, fg: style.color, bg: style.backgroundColor });
        return;
      }
      const own = getComputedStyle(node);
      for (const child of node.childNodes) walk(child, own);
    };
    walk(row, getComputedStyle(row));
    return cells;
  }));
}

// The cells the page drew otherwise than the door's model has them.
function differences(model, drawn) {
  const wrong = [];
  for (let r = 0; r < 25; ++r) {
    const row = drawn[r] ?? [];
    for (let c = 0; c < 80; ++c) {
      const want = model[r][c];
      const got = row[c];
      const blank = want.ch === 0x20 || want.ch === 0x00 || want.ch === 0xff;
      // A row's blank end on black may be left undrawn.
      if (!got) {
        if (!blank || want.bg !== 0) wrong.push(`row ${r + 1} column ${c + 1}: not drawn`);
        continue;
      }
      // An empty background is the terminal's own, black.
      const bg = got.bg === "rgba(0, 0, 0, 0)" ? PC[0] : got.bg;
      if (bg !== PC[want.bg] || (!blank && got.fg !== PC[want.fg])) {
        wrong.push(`row ${r + 1} column ${c + 1} '${got.ch}': fg ${got.fg} bg ${bg}, ` +
                   `the door's ${PC[want.fg]} on ${PC[want.bg]}`);
      }
    }
  }
  return wrong;
}

await runTest("browser_colours", async (opts, scratch, cleanUp) => {
  const { page } = await launchBrowser(opts, cleanUp);
  const host = await startHost(opts, scratch, cleanUp);

  // Every byte the door sends arrives in binary messages; the host's word on
  // the call comes as text.
  const received = [];
  let lastReceived = Date.now();
  const cdp = await page.target().createCDPSession();
  await cdp.send("Network.enable");
  cdp.on("Network.webSocketFrameReceived", ({ response }) => {
    if (response.opcode !== 2) return;
    received.push(Buffer.from(response.payloadData, "base64"));
    lastReceived = Date.now();
  });
  const check_screen = async (what) => {
    // Quiet text is not enough: a growing tile's frames change colours only.
    await quietScreen(page, 600);
    for (const start = Date.now(); Date.now() - lastReceived < 600;) {
      check(Date.now() - start < 10000, `${what}: the door did not go quiet in 10 s`);
      await sleep(25);
    }
    const model = modelOf(opts, Buffer.concat(received));
    // The page draws what has come in on its next animation frames.
    let wrong = differences(model, await pageCells(page));
    for (const start = Date.now(); wrong.length > 0 && Date.now() - start < 2000;) {
      await sleep(50);
      wrong = differences(model, await pageCells(page));
    }
    check(wrong.length === 0, `${what}: ${wrong.length} cells differ from the door's model:\n` +
                              wrong.slice(0, 12).join("\n"));
    console.log(`${what}: all 2000 cells as the door's model has them`);
    const blocks = await page.$$eval(".xterm-rows .xterm-cursor-block", (found) => found.length);
    check(blocks === 0, `${what}: a cursor block is drawn`);
  };

  await page.goto(`http://127.0.0.1:${host.port}/`);
  await waitForScreen(page, "the menu", isMenu);
  await check_screen("the menu");

  await page.keyboard.press("c");
  await waitForScreen(page, "the credits", (rows) => !isMenu(rows) && rows.some((row) => row.trim() !== ""));
  await check_screen("the credits");

  await page.keyboard.press("Enter");
  await waitForScreen(page, "the menu again", isMenu);
  await page.keyboard.press("p");
  await waitForScreen(page, "the board", (rows) => movesShown(rows) === 0);
  await check_screen("a game board");

  mkdirSync(opts.artefacts, { recursive: true });
  const shot = join(opts.artefacts, "browser_colours.png");
  await page.screenshot({ path: shot });
  console.log(`screenshot: ${shot}`);
});
