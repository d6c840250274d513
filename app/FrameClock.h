// The viewer's frame clock and the per-frame side of the engine framework.
//
// One frame clock, reached through g_pFrameClock, holds the scene time and
// the length of the current frame. It is advanced once per rendered frame,
// at the start of the frame, and read by every animated part of the viewer
// (scaled timers, billboards, faders, cameras, the music fade).
#pragma once

#include <OgreFrameListener.h>
#include <OgreTimer.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace Ogre {
class RenderWindow;
}  // namespace Ogre

class TextureText;

struct CFrameClock {
  // A clock on the engine's timer; the first frame measures from now.
  explicit CFrameClock(Ogre::Timer* timer) : Timer(timer) { LastSeconds = ReadSeconds(); }
  // A clock whose milliseconds come from source instead of a timer (the
  // tests drive frames with it).
  explicit CFrameClock(std::function<uint64_t()> source) : Source(std::move(source)) {
    LastSeconds = ReadSeconds();
  }

  float Time = 0.0f;         // scene time: the sum of all accepted deltas
  float Delta = 0.0f;        // length of the current frame, scaled by Speed
  float LastSeconds = 0.0f;  // reading at the previous advance
  float Speed = 1.0f;        // factor on every measured step
  Ogre::Timer* Timer = nullptr;
  std::function<uint64_t()> Source;

  // The timer's milliseconds since its last reset.
  uint64_t ReadMilliseconds() const {
    if (Source) return Source();
    return Timer ? Timer->getMilliseconds() : 0;
  }
  float ReadSeconds() const { return static_cast<float>(ReadMilliseconds()) * 0.001f; }

  // Measures the frame since the previous advance and adds it to Time. A
  // step below 0 or above one second (a long frame, a suspended machine, a
  // timer that went back) is rejected: Time keeps its value, Delta is 0 and
  // the next frame measures from now.
  void Advance() {
    const float previous = LastSeconds;
    const float before = Time;
    const float now = ReadSeconds();
    LastSeconds = now;
    Delta = (now - previous) * Speed;
    Time += Delta;
    if (Delta < 0.0f || Delta > 1.0f) {
      Time = before;
      Delta = 0.0f;
      LastSeconds = ReadSeconds();
    }
  }
};

// The one frame clock; null before the engine creates it and after it is
// deleted. Do not keep the pointer across those moments.
inline CFrameClock* g_pFrameClock = nullptr;

// An object called once a frame with the context it was entered with.
class CFrameCallback {
 public:
  virtual void OnFrame(void* context) = 0;

 protected:
  ~CFrameCallback() = default;
};

// The per-frame work of the engine framework: it advances the frame clock,
// keeps the framework's own frame data, clears and redraws the screen text
// and calls the frame callbacks. The framework class derives from it; its
// frameStarted and frameRenderingQueued are the engine's frame events.
class FrameHandler : public Ogre::FrameListener {
 public:
  using CallbackEntry = std::pair<void*, CFrameCallback*>;

  FrameHandler() = default;
  ~FrameHandler() override = default;

  // advanceFrameClock, then updateFrame, whose result it returns. A class
  // that overrides it must advance the clock itself, once a frame, before
  // anything reads it, and do the work of updateFrame once a frame.
  bool frameStarted(const Ogre::FrameEvent& evt) override;
  // False once the main render window is closed, which stops rendering.
  bool frameRenderingQueued(const Ogre::FrameEvent& evt) override;

  // m_FrameStep = 0.1; a start fade whose start lies after m_Seconds is
  // moved 10 s into the past. The frame clock is not touched.
  virtual void resetTimers();
  // Appends a pair; the same object may be entered several times.
  virtual void addFrameCallback(void* context, CFrameCallback* callback);
  // Removes every pair of the object, keeping the order of the rest.
  virtual void removeFrameCallback(CFrameCallback* callback);
  // Calls the frame callbacks in the order of their adding, then turns the
  // screen text of this frame into geometry; true.
  virtual bool updateFrame(const Ogre::FrameEvent& evt);

  // Advances g_pFrameClock (when it exists), reads m_Seconds and
  // m_FrameStep (a frame above one second resets the timers) and clears the
  // screen text.
  void advanceFrameClock(const Ogre::FrameEvent& evt);

  // The engine timer's milliseconds (m_TimerSource when set, else m_pTimer).
  uint64_t timerMilliseconds() const;

  float m_Seconds = 0.0f;          // engine timer seconds, once a frame
  float m_FrameStep = 0.0f;        // the engine's unscaled time since the last frame
  float m_StartFadeTime = 0.0f;    // when the scene's start fade began (m_Seconds units)
  bool m_StartFadePending = true;  // until the scene's start fade has run
  std::vector<CallbackEntry> m_FrameCallbacks;

  Ogre::Timer* m_pTimer = nullptr;          // the root's timer
  std::function<uint64_t()> m_TimerSource;  // replaces m_pTimer's reading
  Ogre::RenderWindow* m_pWindow = nullptr;  // the main render window
  TextureText* m_pScreenText = nullptr;     // the screen text (owned by the framework)
};
