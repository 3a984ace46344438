#pragma once
// Shows the console model on the host terminal (standard output): only what
// changed since the last update, in one write(2), with the caret put where
// the console's cursor is. Puts the terminal back as it was at every end of
// the process.

namespace kavro::platform::renderer {

enum class Charset {
  kUtf8,   // CP437 bytes shown as their Unicode glyphs in UTF-8
  kCp437,  // raw CP437 bytes
};

// The sysop's own terminal: draw only when standard output is a terminal;
// characters by KAVRO_CHARSET, else by the locale (LC_ALL, LC_CTYPE, LANG).
// This is what happens if nothing else is said before the first Present.
void UseHostTerminal();
// The caller sits on standard input and output (stdio mode, or a local run
// that a BBS started with a drop file): always draw, CP437 unless
// KAVRO_CHARSET says otherwise.
void UseCallerOnStdio();
// Draw nothing at all (tests of the model alone).
void Disable();

bool Active();
Charset CurrentCharset();

// Sends what changed since the last Present. Cheap when nothing changed.
void Present();

// Puts the host terminal back (colours reset, caret shown). Runs by itself at
// exit; idempotent.
void Restore();

}  // namespace kavro::platform::renderer
