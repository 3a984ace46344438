#pragma once
// The caller's telnet connection: one inherited, already connected socket.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "door/terminal/input_pipeline.h"

namespace kavro::door {

void SocketAttach(int handle);
bool SocketConnected();
// What the caller sends, telnet commands taken out, goes through the input
// pipeline (input_pipeline.h): its keys are the input, as the PC console
// gives them (an extended key is a zero byte, then its scan code).
// A key is waiting; receives once when none is.
bool SocketInputAvailable();
std::uint8_t SocketReadChar();
std::uint8_t SocketPeekChar();
// The next key whole; nullopt when none is waiting (receives once first).
std::optional<terminal::Key> SocketReadKey();
// The caller's input pipeline: its keys, pending sequence and the answers
// of the caller's terminal.
terminal::InputPipeline& SocketCallerInput();
void SocketWrite(std::string_view text);
void SocketWriteRaw(std::string_view text);
// Bytes written are gathered and sent at the next SocketFlush (or once
// they fill a large screen): the door flushes before every wait, so what
// one update or animation frame writes goes out in one send.
void SocketSendBytes(const std::uint8_t* bytes, std::size_t length);
void SocketFlush();
// Receives once (up to 1024 bytes, as many as the pipeline has room for),
// whether keys wait or not.
void SocketPoll();
void SocketClose(bool shutdown_first);

// The caller's terminal reads and sends UTF-8: output is translated from
// CP437, keys back to CP437 (telnet announcements stay as they are).
void SocketUseUtf8();

// The socket is a plain byte stream: a board that speaks telnet to the
// caller itself passes on bytes only. No announcements, no IAC handling.
void SocketUsePlainStream();

// The descriptor to wait on: -1 when there is none or the peer has gone.
int SocketWaitFd();
// Back to the state of program start, without closing anything (tests).
// How a send waits for a caller whose connection is full: fd in, false when
// the rest is to be given up. Without one, it waits as long as it takes.
void SocketSetWaitForCaller(std::function<bool(int)> wait);
void SocketReset();

}  // namespace kavro::door
