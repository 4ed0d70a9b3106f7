#pragma once
// Simulated players for tests, opened from device strings or options, with a request log in
// front and a job bound to it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"
#include "simulator/simulated_player.h"
#include "tests/support/request_log.h"

namespace kma::test {

inline std::shared_ptr<sim::SimulatedPlayer> OpenPlayer(const std::string& deviceString) {
  std::string error;
  auto player = sim::OpenSimulatedPlayer(deviceString, error);
  EXPECT_TRUE(player) << deviceString << ": " << error;
  return player;
}

inline std::shared_ptr<sim::SimulatedPlayer> OpenPlayer(const sim::SimulatorOptions& options) {
  std::string error;
  auto player = sim::OpenSimulatedPlayer(options, error);
  EXPECT_TRUE(player) << error;
  return player;
}

// A job on a player, with every request logged and every message box kept.
struct JobOnPlayer {
  explicit JobOnPlayer(std::shared_ptr<sim::SimulatedPlayer> p)
      : player(std::move(p)), log(std::make_shared<RequestLog>(player)) {
    job.deviceHandle = log;
    job.showMessage = [this](const std::string& text) { messages.push_back(text); };
  }
  explicit JobOnPlayer(const std::string& deviceString) : JobOnPlayer(OpenPlayer(deviceString)) {}

  std::shared_ptr<sim::SimulatedPlayer> player;
  std::shared_ptr<RequestLog> log;
  DownloadJob job;
  std::vector<std::string> messages;
};

}  // namespace kma::test
