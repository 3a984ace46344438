// One browser test as a ctest program: its options, its clean-ups, and its
// exit code (0 passed, 1 failed, 77 skipped, which ctest reports as such).
import { parseArgs } from "node:util";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SKIPPED = 77;

class Skip extends Error {}

export function skip(reason) {
  throw new Skip(reason);
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The options web/CMakeLists.txt passes: the programs, the page, the page's
// packages, where artefacts go and the source tree.
function options() {
  const { values } = parseArgs({
    options: {
      host: { type: "string" },
      door: { type: "string" },
      "web-root": { type: "string" },
      modules: { type: "string" },
      artefacts: { type: "string" },
      source: { type: "string" },
      // tests/programs/screen_colours: the door's own model of a screen.
      "screen-model": { type: "string" },
    },
  });
  for (const name of ["host", "door", "web-root", "modules", "artefacts", "source"]) {
    if (!values[name]) throw new Error(`--${name} is required`);
  }
  return values;
}

// Runs body(opts, scratch, cleanUp) and exits; cleanUp(fn) registers what to
// undo, run last first whatever happened.
export async function runTest(name, body) {
  const undo = [];
  const scratch = mkdtempSync(join(tmpdir(), `kavro-${name}-`));
  undo.push(() => rmSync(scratch, { recursive: true, force: true }));
  let code = 0;
  try {
    await body(options(), scratch, (fn) => undo.push(fn));
    console.log(`${name}: passed`);
  } catch (error) {
    if (error instanceof Skip) {
      console.log(`${name}: skipped: ${error.message}`);
      code = SKIPPED;
    } else {
      console.log(`${name}: FAILED: ${error.stack || error}`);
      code = 1;
    }
  }
  for (const fn of undo.reverse()) {
    try {
      await fn();
    } catch (error) {
      console.log(`clean-up: ${error}`);
    }
  }
  process.exit(code);
}
