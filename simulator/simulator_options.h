#pragma once
// What a simulated player is made of, read from a device string such as
//   sim:chip=0xF1,chips=2,bad=7+300,file=player.flash,read-error=1034
// Parsing is a pure function; simulator/README.md lists every option.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator/fault_plan.h"
#include "simulator/system_area_layout.h"

namespace kma::sim {

inline constexpr std::uint8_t kDefaultChipCode = 0x73;

struct SimulatorOptions {
  std::uint8_t chipCode = kDefaultChipCode;
  std::optional<std::uint8_t> secondChipCode;   // chips=2 (same code) or chip1=CODE
  std::vector<std::uint32_t> factoryBadBlocks;  // marked bad before anything else
  std::string flashFile;                        // empty: nothing is loaded or saved
  bool readOnly = false;  // the flash file is loaded but never saved (not in device strings)
  FaultPlan faults;
  // The system area the player's format writes (layout=NAME).
  LayoutVariant layout = LayoutVariant::Standard;
  // How the player comes and goes at a station (kmaflash station --simulate); the player itself
  // does not look at them. arrive-ms: plugged in this long after the station starts (else at
  // once); leave=1: pulled out once its run has ended; leave-at=P: pulled out when its run
  // reaches P percent (1 to 99), in the middle of it.
  std::uint32_t arriveMilliseconds = 0;
  bool leaveAfterRun = false;
  int leaveAtPercent = 0;
  // port=PATH: the USB port path the station sees the player on, as a real disk's ("1-2.3").
  std::string port;
  // serial=TEXT: the USB serial number the station sees the player with.
  std::string serial;
};

// True for "sim" and for strings that begin with "sim:". Says which strings name a simulated
// player rather than a real device; whether the options are valid is ParseSimulatorOptions' call.
bool IsSimulatorDeviceString(const std::string& deviceString);

// Reads a device string into options. Returns false with a message naming the offending option
// for an unknown or repeated option, a malformed number, a block or sector outside the flash, or
// values that contradict each other; options is then unspecified.
bool ParseSimulatorOptions(const std::string& deviceString, SimulatorOptions& options,
                           std::string& error);

// Checks what the parser cannot see in a single option: the second chip described twice is
// caught by the parser, block and sector numbers outside the flash are caught here. Used by the
// parser and by OpenSimulatedPlayer for options built in code.
bool ValidateSimulatorOptions(const SimulatorOptions& options, std::string& error);

}  // namespace kma::sim
