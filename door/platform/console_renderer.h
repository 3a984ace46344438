#pragma once
// Shows the console model on the host terminal (standard output): only what
// changed since the last update (screen_encoder.h), in one write(2), with the
// caret put where the console's cursor is. Puts the terminal back as it was
// at every end of the process.

#include <functional>
#include <optional>
#include <string_view>

#include "door/platform/clock.h"
#include "door/platform/render_charset.h"
#include "door/terminal/screen_encoder.h"

namespace kavro::platform::renderer {

// The sysop's own terminal: draw only when standard output is a terminal;
// characters by KAVRO_CHARSET, else by the locale (LC_ALL, LC_CTYPE, LANG).
// This is what happens if nothing else is said before the first Present.
void UseHostTerminal();
// The caller sits on standard input and output (stdio mode, or a local run
// that a BBS started with a drop file): always draw, CP437 unless
// KAVRO_CHARSET says otherwise; UTF-8 whatever it says when the caller's
// terminal reads UTF-8 (-U).
void UseCallerOnStdio(bool caller_reads_utf8 = false);
// Draw nothing at all (tests of the model alone). A terminal drawn on so
// far is put back first.
void Disable();
// Who reads the renderer's output, which decides what a reader who stops
// reading costs. The sysop's console is a model: while the terminal cannot
// take more, drawing is skipped, and the latest state is drawn once it can.
// The caller is waited for until every byte is out (the door's limits, a
// hang-up and the termination signals still end the run meanwhile).
enum class Side { kSysop, kCaller };

// How the door waits for a caller who cannot take more (giving way to its
// limits meanwhile); false: give the rest up. Without it, a caller is waited
// for as long as it takes.
void SetWaitForCaller(std::function<bool(int)> wait);

// Tests: always draw to fd in the given character set.
void UseDescriptorForTests(int fd, Charset charset, Side side = Side::kCaller);

bool Active();
// Draws for the caller (UseCallerOnStdio, or a test's descriptor on the
// caller's side).
bool DrawsForCaller();
Charset CurrentCharset();

// Sends what changed since the last Present. Cheap when nothing changed.
void Present();

// Bytes that are no drawing (a question to the caller's terminal), sent
// before the next update, at once; nothing while the renderer draws nowhere.
void SendAhead(std::string_view bytes);
// The same, sent with the next update in one write; the update after them
// draws the whole screen, since they may have moved the terminal's cursor.
void SendWithNextUpdate(std::string_view bytes);

// While a sysop's terminal that did not read still has an update owed: when
// a waiting door should Present again, so the latest state is drawn soon
// after the terminal reads again. nullopt when nothing is owed.
std::optional<Millis> RetryAt();

// Puts the host terminal back (last changes sent, colours reset, caret shown
// on the last row; for the sysop, on a fresh line below the screen) and
// draws no more until a Use* call.
// Runs by itself at exit; idempotent.
void Restore();

}  // namespace kavro::platform::renderer
