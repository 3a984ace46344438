#pragma once
// The two screens of the start-up: the local login (default OnLocalLogin) and
// the command-line usage (default OnUsage).

#include <string>
#include <vector>

namespace kavro::door {

void DoorLocalLogin();
// Ends the process with exit code 0. On a terminal the screen is cleared
// and the lines drawn there; otherwise (a pipe, a file, a board's log) they
// are written to standard output as plain lines.
void DoorShowUsage();

// The usage screen's lines, for the program named exe.
std::vector<std::string> DoorUsageLines(const std::string& exe);
// The usage as plain text on standard output (--help).
void DoorWriteUsageText();

}  // namespace kavro::door
