#pragma once
// The main window over the test double of the window kit and drives of the test's own: opened
// as a modal run opens it, with helpers for volume events and for what the window shows.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_dlg.h"
#include "tests/ui/device_opener.h"
#include "tests/ui/fake_volumes.h"
#include "tests/ui/fake_window_kit.h"
#include "tests/ui/run_reports.h"

namespace kma::test {

inline constexpr char kConnectedText[] = "状态：已连接";
inline constexpr char kNotConnectedText[] = "状态：未连接";

class ToolDialogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (openings.gate) openings.gate->OpenGate();
    if (!dialog) return;
    for (WorkerThread& worker : dialog->workers) worker.Join();
    kit.Close(*dialog);
    dialog.reset();
  }

  ui::ToolEnvironment Environment(const std::string& programFolder = {}) {
    ui::ToolEnvironment environment;
    environment.volumes = &volumes;
    environment.openDevice = openings.Opener();
    environment.imageFolders = {programFolder};
    return environment;
  }

  void Open(const std::string& programFolder = {}) {
    dialog = std::make_unique<ui::CToolDlg>(kit, Environment(programFolder));
    window = &kit.Open(*dialog);
  }

  FakeControl& Start() { return window->Control(ui::IDC_START); }
  FakeControl& Status() { return window->Control(ui::IDC_STATUS); }
  FakeControl& Progress() { return window->Control(ui::IDC_PROGRESS); }

  int Event(std::uint32_t event, std::uint32_t mask,
            std::uint32_t deviceType = kit::kDeviceTypeVolume) {
    kit::DeviceBroadcastVolume record = kit::VolumeBroadcast(mask);
    record.deviceType = deviceType;
    return dialog->OnDeviceChange(event, &record);
  }
  // A volume comes (its drive set first) or goes (its drive removed first).
  void Arrive(char letter, platform::DriveType type = platform::DriveType::Removable,
              bool answers = true, std::string devicePath = {}) {
    volumes.Set(letter, type, answers, std::move(devicePath));
    EXPECT_EQ(Event(kit::kDeviceArrival, platform::UnitMaskOf(letter)), 0);
  }
  void Leave(char letter) {
    volumes.Remove(letter);
    EXPECT_EQ(Event(kit::kDeviceRemoveComplete, platform::UnitMaskOf(letter)), 0);
  }

  // The display of the two states the window knows.
  void ExpectConnected(bool connected) {
    EXPECT_EQ(Status().IsEnabled(), connected);
    EXPECT_EQ(Status().Text(), connected ? kConnectedText : kNotConnectedText);
    EXPECT_EQ(Start().IsEnabled(), connected);
    EXPECT_EQ(Progress().IsEnabled(), connected);
    EXPECT_EQ(Progress().Position(), 0);
  }

  FakeWindowKit kit{ui::DownloaderResources()};
  FakeVolumes volumes;
  DeviceOpenings openings;
  std::unique_ptr<ui::CToolDlg> dialog;
  FakeWindow* window = nullptr;
};

}  // namespace kma::test
