#pragma once
// A device name for a test that names its device by text: parsed by the one grammar, never
// built by hand.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/device_name.h"

namespace kma::test {

inline platform::DeviceName Named(std::string_view text) {
  std::string error;
  const auto name = platform::ParseDeviceName(text, error);
  EXPECT_TRUE(name) << text << ": " << error;
  return name.value_or(platform::DeviceName{});
}

}  // namespace kma::test
