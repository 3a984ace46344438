// ENiGMA½'s door module (abracadabra) as far as a door sees it. For each
// caller it takes the menu entry's config as the module does: a config
// without a name is refused, as the module asserts one; a DOOR32.SYS of comm
// type 2 and handle -1 is written into the node's drop-file directory only
// when dropFileType is DOOR32, and only then is {dropFilePath} put into the
// arguments (else it is passed on as it is); {node} and {srvPort} are put in
// always. The door runs on a pty (tests/programs/pty_run, as the module's
// pty does), in cwd. With io "stdio" the caller's TCP connection is relayed
// to the pty both ways; with io "socket" the module listens on a TCP port of
// its own ({srvPort}), relays the caller to the connection the door makes
// there, and reads the pty only to drain it. With encoding cp437 the board
// translates between the door's code page 437 and the caller's terminal; the
// tests' callers read code page 437, so the bytes pass as they are. The
// board's own telnet handling is left out: the tests' callers send no telnet
// commands.
//
// node enigma_door_module.js MENU.hjson ENTRY DROP_DIR PTY_RUN [CALLERS]
// MENU is JSON with whole-line // comments (as docs/examples/kavro-enigma.hjson
// is written); ENTRY names the menu entry. Prints "listening PORT" once it
// accepts, "node N: door exited with code C" as each door ends (or
// "node N: refused: WHY"), and ends after CALLERS callers (default 1).

"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const net = require("node:net");
const path = require("node:path");

const [menuPath, entryName, dropDir, ptyRun, callersText] = process.argv.slice(2);
const menuText = fs
  .readFileSync(menuPath, "utf8")
  .split("\n")
  .filter((line) => !line.trim().startsWith("//"))
  .join("\n");
const config = JSON.parse(menuText)[entryName].config;
let callersLeft = Number(callersText || 1);
let nextNode = 1;

function door32Sys(node) {
  const lines = [
    "2", // telnet
    "-1", // no socket handle to give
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

function callerDone(socket) {
  socket.end();
  if (--callersLeft === 0) server.close();
}

// `relayed()`, once the door has ended, resolves when all it sent is relayed.
function runDoor(socket, node, srvPort, onPty, relayed = () => Promise.resolve()) {
  const values = { node: String(node), srvPort: String(srvPort) };
  if (String(config.dropFileType || "").toUpperCase() === "DOOR32") {
    const nodeDir = path.join(dropDir, "node" + node);
    fs.mkdirSync(nodeDir, { recursive: true });
    values.dropFilePath = path.join(nodeDir, "DOOR32.SYS");
    fs.writeFileSync(values.dropFilePath, door32Sys(node), "latin1");
  }
  const args = (config.args || []).map((arg) =>
    arg.replace(/\{(\w+)\}/g, (code, name) => (name in values ? values[name] : code)),
  );
  const child = spawn(ptyRun, [config.cmd, ...args], { cwd: config.cwd, stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.on("error", () => {}); // a door that has ended takes no more keys
  onPty(child);
  // The caller gone: the module kills the door, whose terminal then hangs up.
  socket.on("close", () => child.kill("SIGHUP"));
  // "close", not "exit": the door's last output is relayed first.
  child.on("close", (code, signal) => {
    const how = signal ? `signal ${signal}` : `code ${code}`;
    process.stdout.write(`node ${node}: door exited with ${how}\n`);
    relayed().then(() => callerDone(socket));
  });
}

function serve(socket) {
  const node = nextNode++;
  socket.on("error", () => {});
  if (typeof config.name !== "string" || config.name === "") {
    process.stdout.write(`node ${node}: refused: Config 'name' is required\n`);
    callerDone(socket);
    return;
  }
  if (config.io === "socket") {
    let doorConn = null;
    let connClosed = null;
    const doorServer = net.createServer((conn) => {
      doorServer.close();
      doorConn = conn;
      connClosed = new Promise((resolve) => conn.on("close", resolve));
      conn.on("error", () => {});
      socket.pipe(conn);
      conn.pipe(socket, { end: false });
    });
    doorServer.listen(0, "127.0.0.1", () => {
      const port = doorServer.address().port;
      runDoor(socket, node, port, (child) => child.stdout.resume(), () => {
        // A door that never connected has nothing left to relay.
        if (doorConn === null) doorServer.close();
        return connClosed || Promise.resolve();
      });
    });
    return;
  }
  // Buffers both ways: no decoding, so every byte passes as it came.
  runDoor(socket, node, 0, (child) => {
    socket.pipe(child.stdin);
    child.stdout.pipe(socket, { end: false });
  });
}

const server = net.createServer(serve);
server.listen(0, "127.0.0.1", () => process.stdout.write(`listening ${server.address().port}\n`));
