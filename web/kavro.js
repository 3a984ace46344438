// The caller's side of a browser call: an 80x25 terminal joined to the door
// through the host's WebSocket, which sits beside this page (…/ws), so the
// page works at the site's root and under a prefix a proxy gives it.
"use strict";

(function () {
  // The 16 colours of the PC's text mode, in ANSI order.
  const PC_COLOURS = {
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  const FONT = '"DejaVu Mono", monospace';

  const status = document.getElementById("status");
  const again = document.getElementById("call-again");

  const term = new Terminal({
    cols: 80,
    rows: 25,
    fontFamily: FONT,
    fontSize: 16,
    lineHeight: 1,
    scrollback: 0,
    cursorBlink: false,
    // The door chooses its colours; bold alone must not brighten them.
    drawBoldTextInBrightColors: false,
    theme: Object.assign(
      { background: PC_COLOURS.black, foreground: PC_COLOURS.white, cursor: PC_COLOURS.white },
      PC_COLOURS),
  });

  // A board's own page on another site names the host's socket in the
  // terminal's data-socket (the host must allow that site with --origin).
  function socketUrl() {
    const named = document.getElementById("terminal").dataset.socket;
    if (named) return named;
    const url = new URL("ws", window.location.href);
    url.protocol = window.location.protocol === "https:" ? "wss:" : "ws:";
    url.search = "";
    url.hash = "";
    return url.href;
  }

  function say(text) {
    status.textContent = text;
  }

  function call() {
    again.hidden = true;
    term.reset();
    say("Calling…");
    const socket = new WebSocket(socketUrl());
    socket.binaryType = "arraybuffer";
    let answered = false;
    socket.addEventListener("open", () => {
      answered = true;
      // The add-on sends keys as text frames and binary input as binary
      // frames; the door's output arrives as binary frames of UTF-8.
      term.loadAddon(new AttachAddon.AttachAddon(socket));
      say("Connected.");
      term.focus();
    });
    socket.addEventListener("close", (event) => {
      if (!answered) {
        say("The door did not answer.");
      } else if (event.code === 1000) {
        say("The call has ended.");
      } else {
        say("The call was cut off (" + event.code + ").");
      }
      again.hidden = false;
      again.focus();
    });
  }

  again.addEventListener("click", call);

  // The terminal measures its cells when it opens: wait for the font, so
  // they are measured in it and not in a fallback.
  Promise.all([document.fonts.load("16px " + FONT), document.fonts.load("bold 16px " + FONT)])
    .catch(() => undefined)
    .then(() => {
      term.open(document.getElementById("terminal"));
      call();
    });
})();
