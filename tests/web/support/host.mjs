// The door host as a board runs it for browsers: `door_host --web 0` on a
// fresh door directory, its port read from its log.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { check, sleep } from "./run.mjs";

// The first log line that names a loopback port after speaking of the web side;
// when none does after a while, the one line that names a port (--web alone).
function webPort(log, waited) {
  const lines = log.split("\n").filter((line) => /127\.0\.0\.1:\d+/.test(line));
  const web = lines.find((line) => /\b(web|browsers?|https?|websocket)\b/i.test(line.split("127.0.0.1:")[0])) ??
              (waited > 2000 && lines.length === 1 ? lines[0] : undefined);
  return web ? Number(/127\.0\.0\.1:(\d+)/.exec(web)[1]) : 0;
}

export async function startHost(opts, scratch, cleanUp, extraArgs = []) {
  const dir = join(scratch, "door");
  mkdirSync(join(dir, "SCORES"), { recursive: true });
  check(existsSync(opts.host), `no host at ${opts.host}`);
  const args = ["--web", "0", "--door", opts.door, "--dir", dir, "--web-root", opts["web-root"], ...extraArgs];
  const child = spawn(opts.host, args, { stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  child.stdout.on("data", (data) => (log += data));
  child.stderr.on("data", (data) => (log += data));
  let exited = null;
  child.on("exit", (code, signal) => (exited = signal ?? code));
  cleanUp(async () => {
    if (exited === null) {
      child.kill("SIGTERM");
      for (let i = 0; i < 50 && exited === null; ++i) await sleep(20);
      if (exited === null) child.kill("SIGKILL");
    }
  });

  let port = 0;
  for (let waited = 0; !port; waited += 20) {
    check(exited === null, `the host exited (${exited}) before listening:\n${log}`);
    check(waited < 10000, `the host named no web port in 10 s:\n${log}`);
    await sleep(20);
    port = webPort(log, waited);
  }
  return { port, dir, log: () => log };
}
