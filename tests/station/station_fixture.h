#pragma once
// A station on simulated players, with a display that keeps every event and lets a test act
// when one comes, image files of its own, and devices that can hold a run at a chosen request.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "devices/open_device.h"
#include "downloader/device/vendor_commands.h"
#include "downloader/image/image_format.h"
#include "station/station.h"
#include "tests/support/temp_folder.h"

namespace kma::test {

// Holds the request numbered `at` (from 1) until Release, so that a test can act while a run is
// surely under way.
class HeldDevice final : public platform::ScsiDevice {
 public:
  HeldDevice(platform::DeviceHandle inner, std::uint64_t at) : inner_(std::move(inner)), at_(at) {}

  int Send(const platform::ScsiRequest& request) override {
    if (++count_ == at_) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    }
    return inner_->Send(request);
  }
  void Close() override { inner_->Close(); }
  std::string CloseError() const override { return inner_->CloseError(); }

  // Waits until the request is held; false when it never comes (the test then fails).
  bool WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  platform::DeviceHandle inner_;
  const std::uint64_t at_;
  std::atomic<std::uint64_t> count_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

// Counts the requests that change the flash, per device name.
class WriteCounter final : public platform::ScsiDevice {
 public:
  WriteCounter(platform::DeviceHandle inner, std::atomic<int>& writes)
      : inner_(std::move(inner)), writes_(writes) {}
  int Send(const platform::ScsiRequest& request) override {
    const auto op = DecodeVendorOp(request.cdb);
    if (op == VendorOp::WriteSector || op == VendorOp::EraseBlock || op == VendorOp::FormatFlash) {
      ++writes_;
    }
    return inner_->Send(request);
  }
  void Close() override { inner_->Close(); }
  std::string CloseError() const override { return inner_->CloseError(); }

 private:
  platform::DeviceHandle inner_;
  std::atomic<int>& writes_;
};

class RecordingDisplay final : public station::StationDisplay {
 public:
  void Show(const station::StationEvent& event, const std::vector<station::PlayerRow>& rows,
            const station::Tally& tally) override {
    events.push_back(event);
    names.push_back(event.line >= 0 ? rows[event.line].name : std::string());
    mostRunning = std::max(mostRunning, tally.running);
    if (onEvent) onEvent(event, rows);
  }

  // The events of one player, by name, as "kind" or "kind text".
  std::vector<std::string> Of(const std::string& name) const {
    std::vector<std::string> result;
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (names[i] != name || events[i].kind == station::StationEvent::Progress ||
          events[i].kind == station::StationEvent::Status) {
        continue;
      }
      result.push_back(station::EventName(events[i].kind) +
                       (events[i].text.empty() ? std::string() : " " + events[i].text));
    }
    return result;
  }
  int Count(station::StationEvent::Kind kind) const {
    int n = 0;
    for (const auto& event : events) n += event.kind == kind ? 1 : 0;
    return n;
  }

  std::function<void(const station::StationEvent&, const std::vector<station::PlayerRow>&)> onEvent;
  std::vector<station::StationEvent> events;
  std::vector<std::string> names;
  int mostRunning = 0;
};

class StationTest : public ::testing::Test {
 protected:
  StationTest() {
    std::vector<std::uint8_t> body(8 * 1024);
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<std::uint8_t>(i * 7);
    const auto image = PackImage(body);
    options.settings.formatFlag = options.settings.backupFlag = options.settings.verifyFlag = 1;
    options.settings.impmPath = kBuiltInImagePath;
    options.settings.uitPath = folder.Write("test.uit", image);
    options.settings.fontPath = folder.Write("test.hzk", image);
    options.endPauseMilliseconds = 0;
    options.openDevice = [this](const std::string& name, std::string& error, bool& inUse) {
      platform::DeviceHandle device = devices::OpenDeviceOrTellInUse(name, error, inUse);
      if (!device) return device;
      std::lock_guard lock(mutex);
      device = std::make_shared<WriteCounter>(device, writes[name]);
      if (auto held = hold.find(name); held != hold.end()) {
        auto holding = std::make_shared<HeldDevice>(device, held->second);
        holders[name] = holding;
        hold.erase(held);
        return platform::DeviceHandle(holding);
      }
      return device;
    };
    options.recordRun = [this](const station::RunRecord& record) { records.push_back(record); };
  }

  // The first open of `device` holds its request `at`.
  void HoldAt(const std::string& device, std::uint64_t at) {
    std::lock_guard lock(mutex);
    hold[device] = at;
  }
  std::shared_ptr<HeldDevice> Holder(const std::string& device) {
    std::lock_guard lock(mutex);
    return holders[device];
  }

  static station::Arrival Sim(const std::string& key, const std::string& device,
                              bool leave = false) {
    return station::Arrival{key, key, device, leave};
  }

  TempFolder folder;
  station::StationOptions options;
  RecordingDisplay display;
  std::map<std::string, std::atomic<int>> writes;  // guarded by mutex while a station runs
  std::vector<station::RunRecord> records;
  std::mutex mutex;
  std::map<std::string, std::uint64_t> hold;
  std::map<std::string, std::shared_ptr<HeldDevice>> holders;
};

}  // namespace kma::test
