// A Node.js board's door-server module, as far as the door server sees it:
// for each caller it opens an RLogin connection with the npm `rlogin`
// client, its password as the client user and "[TAG]name" as the server
// user, and relays between the caller's TCP connection and the server. The
// board's own telnet and menus are left out: the test's caller sends plain
// keys and reads what the server sends.
//
// node rlogin_door_server_module.js CONFIG.json
// CONFIG: { "host", "port", "password", "tag", "userName" }. Prints
// "listening PORT" once it accepts callers, "rlogin connected" or "rlogin
// refused" for the call, and "disconnected" when the server ends it; serves
// one caller.

"use strict";

const fs = require("node:fs");
const net = require("node:net");
const RLogin = require("rlogin");

const config = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));

const board = net.createServer((caller) => {
  board.close();  // one caller
  const rlogin = new RLogin({
    clientUsername: config.password,
    serverUsername: `[${config.tag}]${config.userName}`,
    host: config.host,
    port: config.port,
    terminalType: "ansi",
    terminalSpeed: 38400,
  });
  rlogin.on("connect", (ok) => {
    console.log(ok ? "rlogin connected" : "rlogin refused");
    if (!ok) caller.end();
  });
  rlogin.on("data", (data) => caller.write(data));
  rlogin.on("error", (err) => console.log(`rlogin error ${err}`));
  rlogin.on("disconnect", () => {
    console.log("disconnected");
    caller.end();
  });
  caller.on("data", (keys) => {
    if (rlogin.connected) rlogin.send(keys);
  });
  caller.on("close", () => rlogin.disconnect());
  caller.on("error", () => rlogin.disconnect());
  rlogin.connect();
});
board.listen(0, "127.0.0.1", () => console.log(`listening ${board.address().port}`));
