// The caller's side of a browser call: an 80x25 terminal joined to the door
// through the host's WebSocket, which sits beside this page (…/ws), so the
// page works at the site's root and under a prefix a proxy gives it. The
// door's bytes come in binary messages; the host's own word on the call (its
// token, how long it is held) in a text message before them.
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
    // A PC's text cursor: a blinking line under the character, not a block.
    cursorStyle: "underline",
    cursorInactiveStyle: "underline",
    cursorBlink: true,
    // A PC has no bold face: SGR 1 is the bright half of its 16 colours, so
    // bold text is drawn in the bright colour and the normal weight.
    drawBoldTextInBrightColors: true,
    fontWeightBold: "normal",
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

  // The call's token, which the host gave this page and which brings it
  // back to its call after a reload or a lost connection. It stays in this
  // tab's session storage (a new tab starts a call of its own), never in an
  // address.
  const TOKEN_KEY = "kavro.call";
  const PROTOCOL = "kavro-call";
  function savedToken() {
    try {
      return sessionStorage.getItem(TOKEN_KEY);
    } catch {
      return null;  // storage refused: every call is a new one
    }
  }
  function keepToken(token) {
    try {
      if (token) sessionStorage.setItem(TOKEN_KEY, token);
      else sessionStorage.removeItem(TOKEN_KEY);
    } catch {
      // as above
    }
  }

  // After a lost connection the page calls again, sooner at first, for as
  // long as the host holds the call (it says how long).
  const RETRY_MS = [250, 500, 1000, 2000];
  let hold = 0;
  let lostAt = 0;
  let retries = 0;
  let socket = null;

  function send(data) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(data);
  }
  // Keys as text, and what the terminal sends as raw bytes (mouse reports
  // and the like) as binary.
  term.onData((data) => send(data));
  term.onBinary((data) => send(Uint8Array.from(data, (c) => c.charCodeAt(0) & 0xff)));

  function ended(text) {
    keepToken(null);
    lostAt = 0;
    say(text);
    again.hidden = false;
    again.focus();
  }

  function retry() {
    if (Date.now() - lostAt > hold * 1000) {
      // The host may still hold the call (it may have noticed the loss
      // later): the token stays, so calling again tries it first.
      lostAt = 0;
      say("The board cannot be reached.");
      again.hidden = false;
      again.focus();
      return;
    }
    say("reconnecting…");
    setTimeout(connect, RETRY_MS[Math.min(retries++, RETRY_MS.length - 1)]);
  }

  function connect() {
    const token = savedToken();
    const comingBack = token !== null;
    const mine = new WebSocket(socketUrl(), token ? [PROTOCOL, PROTOCOL + "." + token] : [PROTOCOL]);
    socket = mine;
    mine.binaryType = "arraybuffer";
    let answered = false;
    mine.addEventListener("open", () => {
      answered = true;
      term.focus();
    });
    mine.addEventListener("message", (event) => {
      if (typeof event.data !== "string") {
        term.write(new Uint8Array(event.data));
        return;
      }
      // The host's word on the call, before any of the door's bytes.
      let news;
      try {
        news = JSON.parse(event.data);
      } catch {
        return;
      }
      hold = Number(news.hold) || 0;
      keepToken(news.call || null);
      lostAt = 0;
      retries = 0;
      if (news.resumed) {
        say("Connected.");  // the host repaints the screen as the door left it
      } else {
        term.reset();
        say(comingBack ? "The last call has ended; this is a new call." : "Connected.");
      }
    });
    mine.addEventListener("close", (event) => {
      if (socket !== mine) return;
      socket = null;
      if (event.code === 1000) {
        ended("The call has ended.");
      } else if (event.reason) {
        // A refused or failed call says why (all nodes busy, too many calls
        // from the address, not this board's page, the door could not start).
        ended(event.reason);
      } else if (event.code === 4001) {
        ended("The call went on in another window.");
      } else if (savedToken() !== null && hold > 0 && (lostAt !== 0 || answered)) {
        // Lost, not ended: the host holds the call for a while.
        if (lostAt === 0) lostAt = Date.now();
        retry();
      } else if (!answered) {
        ended("The door did not answer.");
      } else {
        ended("The call was cut off (" + event.code + ").");
      }
    });
  }

  function call() {
    again.hidden = true;
    if (savedToken() === null) {
      term.reset();
      say("Calling…");
    } else {
      say("reconnecting…");
    }
    connect();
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
