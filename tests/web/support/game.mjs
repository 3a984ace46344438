// The door's screens as the browser shows them: the menu, the board's
// cells, the move counter, and moves played with the arrow keys, each
// checked against the slide it asked for.
import { check } from "./run.mjs";
import { quietScreen, screenRows, waitForScreen } from "./browser.mjs";

export const isMenu = (rows) => rows.some((row) => row.includes("[P]lay") && row.includes("[Q]uit"));

export function movesShown(rows) {
  for (const row of rows) {
    const found = /Moves:\s*(\d+)/.exec(row);
    if (found) return Number(found[1]);
  }
  return -1;
}

// Which of the 4x4 cells hold a tile: an empty cell is a frame, whose
// second row starts with its left wall.
export function occupied(rows) {
  const cells = [];
  for (let r = 0; r < 4; ++r) {
    const line = rows[2 + 6 * r] ?? "";
    cells.push([0, 1, 2, 3].map((c) => line[3 + 19 * c] !== "│"));
  }
  return cells;
}

const WAYS = {
  ArrowLeft: (cells, line, i) => cells[line][i],
  ArrowRight: (cells, line, i) => cells[line][3 - i],
  ArrowUp: (cells, line, i) => cells[i][line],
  ArrowDown: (cells, line, i) => cells[3 - i][line],
};

// Tiles with an empty cell between them and the wall they slid to; after a
// slide only the tile that came in may be one.
function strays(cells, way) {
  let count = 0;
  for (let line = 0; line < 4; ++line) {
    let gap = false;
    for (let i = 0; i < 4; ++i) {
      const full = WAYS[way](cells, line, i);
      if (!full) gap = true;
      else if (gap) ++count;
    }
  }
  return count;
}

// Plays `count` moves that change the board, alternating sides so that one
// always can; a key that moves nothing sends nothing, so it is given a
// second before the opposite key is tried.
export async function playMoves(page, count) {
  const order = ["ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown"];
  let rows = await quietScreen(page);
  let moves = movesShown(rows);
  check(moves >= 0, `no move counter on the screen:\n${rows.join("\n")}`);
  let next = 0;
  let idle = 0;
  for (let made = 0; made < count; ) {
    const way = order[next++ % order.length];
    const before = rows.slice(0, 24).join("\n");
    await page.keyboard.press(way);
    let moved = true;
    try {
      await waitForScreen(page, `move ${moves + 1}`, (now) => movesShown(now) === moves + 1, 1000);
    } catch {
      moved = false;
    }
    rows = await quietScreen(page);
    if (!moved) {
      check(movesShown(rows) === moves, `${way} changed the move counter late:\n${rows.join("\n")}`);
      check(++idle < order.length, `no arrow key moved the board:\n${rows.join("\n")}`);
      continue;
    }
    idle = 0;
    ++made;
    ++moves;
    check(rows.slice(0, 24).join("\n") !== before, `${way} counted a move but the board is as it was`);
    const left = strays(occupied(rows), way);
    check(left <= 1, `after ${way}, ${left} tiles stand away from the wall they slid to:\n${rows.join("\n")}`);
  }
  return rows;
}

export { screenRows };
