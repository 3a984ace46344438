#pragma once
// Door output: every byte for the caller goes through DoorWrite, which sends
// one and the same stream to the local ANSI screen and to the caller.

#include <cstdint>
#include <string_view>

namespace kavro::door {

// Writes are gathered: they reach the caller and the screens at the next
// DoorFlush, which the door does before every sleep and every wait for a
// key, so one screen update or animation frame is one send.
void DoorWrite(std::string_view text);
void DoorFlush();
// Has DoorFlush run before every sleep and wait: at start-up, and by the
// first DoorWrite (a test that writes without a start-up).
void DoorFlushBeforeWaits();
void DoorWriteLn(std::string_view text);
void DoorWriteLn();
void DoorWriteCentered(std::string_view text);
void DoorClrScr();
void DoorGotoXY(std::uint8_t x, std::uint8_t y);
void DoorGotoColumn(std::uint8_t column);
void DoorCursorDown(std::uint8_t n);
void DoorCursorLeft(std::uint8_t n);
void DoorTextAttr(std::uint8_t attr);
void DoorTextColor(std::uint8_t color);
void DoorTextBackground(std::uint8_t color);
void DoorTextColorBlink(std::uint8_t color, bool blink);

}  // namespace kavro::door
