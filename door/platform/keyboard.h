#pragma once
// The local keyboard: standard input, in raw mode when it is a terminal.
// Keys come out as the PC console gives them: a plain key is its byte; an
// extended key is a zero byte followed by its scan code (up 72, down 80,
// right 77, left 75, Home 71, End 79, PgUp 73, PgDn 81, Ins 82, Del 83,
// F1-F10 59-68). A lone Escape is key 27 after a short wait.

#include <cstdint>
#include <optional>

#include "door/platform/clock.h"
#include "door/terminal/input_pipeline.h"

namespace kavro::platform::keyboard {

// Opens standard input for key reading (raw mode if it is a terminal; the
// mode is restored at every end of the process). Idempotent; the first use of
// KeyWaiting or ReadKey opens it too.
void Open();

// A key is ready to be read. Reads what standard input has, whether keys
// wait or not (as much as the input pipeline has room for); never blocks.
bool KeyWaiting();
// The next key byte; only valid after KeyWaiting returned true, or for the
// scan code that follows a zero byte.
std::uint8_t ReadKey();
// The next key whole; nullopt when none is waiting.
std::optional<terminal::Key> ReadDecodedKey();

// Standard input is the caller (stdio mode), not the sysop's console: keys are
// decoded as the caller's, and its line ends folded as on the socket.
void UseCallerKeys();

// Standard input has reached its end or hung up: no key will ever come.
bool Gone();
// Descriptor to poll for input; -1 when gone.
int PollFd();
// When an incomplete escape sequence is pending: the time at which it will be
// given up and delivered as plain keys. The wait must wake by then.
std::optional<Millis> PendingDeadline();

// Standard input is no keyboard (the caller's socket is on it): it is never
// read again and no key comes from it.
void Disconnect();

// The caller on standard input sends UTF-8 (-U): characters become CP437
// bytes before they are read as keys.
void UseUtf8Keys();

// Where what standard input sends goes: its keys, and in stdio mode the
// answers of the caller's terminal.
terminal::InputPipeline& Input();

// Tests: read from fd instead of standard input (not put in raw mode).
void UseDescriptorForTests(int fd);

}  // namespace kavro::platform::keyboard
