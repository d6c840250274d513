// Timed screen texts: each message appears after its delay, fades in, stays,
// fades out and is dropped. Every message is drawn twice, a black shadow
// and the coloured text slightly up and to the left of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TextureText;

class COnScreenMessages {
 public:
  struct Message {
    std::wstring text;
    double start = 0.0;     // seconds of the list's clock
    double duration = 0.0;  // from start until the message is dropped
    float x = 0.0f;         // the shadow's position in pixels
    float y = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float size = 1.0f;
    uint8_t alphaByte = 0;  // the last drawn alpha, 0..255
  };

  // The list's clock: seconds as a double, so that weeks of running keep
  // millisecond steps.
  using Clock = std::function<double()>;

  // The process's list, on a monotonic clock; created on first use.
  static COnScreenMessages* Instance();

  explicit COnScreenMessages(Clock clock);

  void Add(const std::wstring& text, float x, float y, const float colour[4], float size,
           float delay, float duration);
  // Drops the messages whose time is over, then adds a shadow and a text
  // item for every message being shown to the target. The target's Update
  // is the caller's.
  void Draw(TextureText* target);
  // Starts every message anew at start, keeping its duration.
  void Restart(double start);
  double Now() const { return m_Clock(); }

  const std::vector<Message>& GetMessages() const { return m_Messages; }

  static constexpr float kFadeIn = 0.25f;
  static constexpr float kFadeOut = 0.25f;
  static constexpr float kShadowX = 0.8f;
  static constexpr float kShadowY = 0.9f;

 private:
  Clock m_Clock;
  std::vector<Message> m_Messages;
};
