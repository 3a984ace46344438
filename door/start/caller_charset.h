#pragma once
// Which character set the caller's terminal reads, UTF-8 or CP437: said by
// -U or -C, or else found out by asking the terminal (cursor_reports.h)
// right after the telnet announcements of a remote run, and at the start of
// a local run whose caller a board put on standard input and output.

#include <string_view>

#include "door/start/start_options.h"

namespace kavro::door {

// The door waits this long at most for the two answers, and no longer than
// it takes them to come; an answer begun by then (cut in two on the way) is
// waited for a few seconds more.
inline constexpr long kCharsetAnswerWaitMs = 1000;

// For a caller's run (remote, or local on stdio), once the caller's link is
// in place: asks unless an
// option says, and switches the run to UTF-8 (as -U does) when the answers
// say so. Sends nothing through the door's output, so the sysop's screen
// never shows the question. A caller who hangs up meanwhile ends the run as
// any hang-up does.
void SettleCallerCharset(const StartOptions& options);

// What the caller got, and how the door knows, for the sysop: "UTF-8",
// "CP437", "CP437 (no answer)", "UTF-8 (-U)", "CP437 (-C)"; empty before a
// caller's start-up, and for the sysop's own local run.
std::string_view CallerCharsetNote();

// Back to the state of program start (tests).
void CallerCharsetReset();

}  // namespace kavro::door
