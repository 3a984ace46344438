#pragma once
// The two records every part of the kit and the game share: who the caller is
// (DoorDropInfo) and the kit's settings, hooks and run-time state (DoorState).

#include <cstdint>
#include <functional>
#include <string>

#include "door/platform/clock.h"

namespace kavro::door {

// A moment in the run, in the clock's milliseconds: monotonic, so only spans
// between two of them mean anything (the date comes from Today). 0 is the
// zero moment, far in the past.
using DateTime = platform::Millis;

struct TDoorDropInfo {
  std::int32_t SecurityLevel = 0;
  std::string Alias{};
  std::int32_t BaudRate = 0;
  bool CleanMode = false;
  std::int32_t CommHandle = 0;
  std::uint8_t CommType = 0;  // 0 local, 1 serial, 2 telnet, 3 WC5
  std::int32_t AsciiOnly = 0;
  bool FairyMode = false;
  std::int32_t TimeLeft = 3600;  // seconds, counted from start-up
  std::int32_t Node = 0;
  std::string RealName{};
  std::int32_t UserRecord = 0;
  bool Registered = false;
};

struct TDoorState {
  // Settings.
  std::int32_t IdleLimit = 300;
  bool IdleCheck = true;
  bool LocalInput = true;
  bool LocalEcho = true;
  bool BacktickCodes = false;
  std::string StatusBanner = "Halvik v13.09.02";
  std::string ProgramVersion = "13.09.02";  // what --version prints after the program's name
  bool CommDisabled = false;

  // Event hooks; an empty one is skipped where it would fire.
  std::function<void(char letter, const std::string& value)> OnOption;
  std::function<void()> OnCarrierLost;
  std::function<void()> OnLocalLogin;
  std::function<void()> OnStatusLine;
  std::function<bool(std::uint8_t scan_code)> OnSysopKey;
  std::function<void()> OnIdleTimeout;
  std::function<void(std::int32_t minutes_left)> OnIdleWarning;
  std::function<void()> OnTimeExpired;
  std::function<void(std::int32_t minutes_left)> OnTimeWarning;
  std::function<void()> OnUsage;

  // Run-time state.
  std::uint8_t LastKey = 0;
  bool LastKeyExtended = false;
  std::int32_t LastKeySource = 0;  // 0 none yet, 1 local console, 2 remote
  DateTime LastKeyTime = 0;
  DateTime RunStart = 0;
  bool ChecksActive = false;
  DateTime LastCheckTime = 0;
};

// Defined by the kit's initialisation (start/kit_defaults.cpp), which has
// the default hooks in place before main runs: they are the top layer's.
extern TDoorDropInfo DoorDropInfo;
extern TDoorState DoorState;

// The run is local: CommType is 0. True before DoorStartUp.
bool DoorLocal();
// The caller is on the socket: a remote run outside stdio mode.
bool DoorSocketInUse();

}  // namespace kavro::door
