// A Node.js board's door module in its stdio mode, as far as a door sees it:
// for each caller it writes a DOOR32.SYS of comm type 2 and handle -1 into
// the node's temporary directory, starts the door from its configuration
// (command, arguments with {dropFilePath} and {node}, working directory) on
// stdio pipes, and relays the caller's TCP connection to the door's standard
// input and output. The door's configuration names cp437 as its encoding:
// the board translates for callers that need it, so a CP437 telnet caller
// gets the door's bytes as they are. The board's own telnet handling is left
// out: the test's caller sends no telnet commands.
//
// node stdio_door_module.js CONFIG.json TEMP_DIR [CALLERS]
// Prints "listening PORT" once it accepts, "node N: door exited with code C,
// B bytes on stderr" as each door ends, and ends after CALLERS callers
// (default 1).

"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");

const [configPath, tempDir, callersText] = process.argv.slice(2);
const door = JSON.parse(fs.readFileSync(configPath, "utf8"));
let callersLeft = Number(callersText || 1);
let nextNode = 1;

function door32Sys(node) {
  const lines = [
    "2", // telnet
    "-1", // no socket: the caller is on stdio
    "115200",
    "Test Board",
    "1",
    "Test Caller",
    "tc",
    "20",
    "60",
    "1", // ANSI
    String(node),
  ];
  return lines.map((line) => line + "\r\n").join("");
}

function serve(socket) {
  const node = nextNode++;
  const nodeDir = path.join(tempDir, String(node));
  fs.mkdirSync(nodeDir, { recursive: true });
  const dropFilePath = path.join(nodeDir, "DOOR32.SYS");
  fs.writeFileSync(dropFilePath, door32Sys(node), "latin1");

  const args = door.args.map((arg) =>
    arg.replaceAll("{dropFilePath}", dropFilePath).replaceAll("{node}", String(node)),
  );
  const child = spawn(door.cmd, args, { cwd: door.cwd, stdio: ["pipe", "pipe", "pipe"] });
  let stderrBytes = 0;
  child.stderr.on("data", (chunk) => (stderrBytes += chunk.length));
  // Buffers both ways: no decoding, so every byte passes as it came.
  socket.pipe(child.stdin);
  child.stdout.pipe(socket);
  child.stdin.on("error", () => {}); // a door that has ended takes no more keys
  socket.on("error", () => child.stdin.end());

  // "close", not "exit": the door's last output is relayed first.
  child.on("close", (code, signal) => {
    const how = signal ? `signal ${signal}` : `code ${code}`;
    process.stdout.write(`node ${node}: door exited with ${how}, ${stderrBytes} bytes on stderr\n`);
    socket.end();
    if (--callersLeft === 0) server.close();
  });
}

const server = net.createServer(serve);
server.listen(0, "127.0.0.1", () => process.stdout.write(`listening ${server.address().port}\n`));
