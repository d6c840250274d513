// Waiting in tests for something that another process, thread or server
// does. The deadline is generous, for a machine that is busy with other work;
// the wait ends as soon as the condition holds, so normal runs stay fast.
#pragma once

#include <chrono>
#include <thread>

namespace test_wait {

// How long a test waits for something that should happen.
constexpr int kDeadlineMs = 120000;

// Polls the condition until it holds (true) or the deadline passes (false,
// after one last look).
template <class Condition>
bool WaitUntil(Condition&& condition, int deadlineMs = kDeadlineMs, int pollMs = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

}  // namespace test_wait

using test_wait::WaitUntil;
