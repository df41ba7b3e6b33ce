// Shared set-up for tests that open real windows: skipped when no X server is named.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "threading/MainThread.h"
#include "output/native/linux/GlfwMessagePump.h"

namespace vorn {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "DISPLAY is not set";
    MainThread::Get();  // this thread is the main thread
  }

  // Dispatches window messages until the condition holds or about two seconds passed.
  bool PumpUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    Message message;
    while (std::chrono::steady_clock::now() < end) {
      while (pump.PeekNext(message)) pump.Dispatch(message);
      if (condition()) return true;
      pump.WaitForMessages(5'000'000);
    }
    return condition();
  }
  // Lets the server's replies to earlier requests arrive and be handled.
  void PumpFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
  }

  GlfwMessagePump pump;
};

}  // namespace vorn
