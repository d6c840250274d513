// The time source embedded in animated components: seconds of the frame
// clock scaled by a speed, with restart, pause and resume, without touching
// the frame clock itself.
#pragma once

#include "app/FrameClock.h"

class CScaledTimer {
 public:
  // Started at the frame clock's current time when the clock exists;
  // otherwise unstarted until the first reading.
  CScaledTimer() {
    if (g_pFrameClock) {
      m_LastTime = g_pFrameClock->Time;
      m_Started = true;
    }
  }

  // The accumulated time, brought up to date: the whole interval since the
  // previous reading counts with the speed in force now. Without a frame
  // clock no time passes and the timer stays as it is.
  float GetElapsed() {
    if (!g_pFrameClock) return m_Time;
    const float now = g_pFrameClock->Time;
    if (!m_Started) {
      m_LastTime = now;
      m_Started = true;
    }
    m_Time += (now - m_LastTime) * m_Speed;
    m_LastTime = now;
    return m_Time;
  }

  // Measures from now, starting at start (0 to measure, negative to count
  // down to 0, anything else to jump).
  void Restart(float start) {
    Mark();
    m_Time = start;
  }

  void SetSpeed(float speed) { m_Speed = speed; }

  void Pause() {
    m_SavedSpeed = m_Speed;
    m_Speed = 0.0f;
    m_Paused = true;
  }

  // Continues from the paused value without a jump; nothing when not paused.
  void Resume() {
    if (!m_Paused) return;
    m_Speed = m_SavedSpeed;
    m_Paused = false;
    Mark();
  }

  float m_LastTime = 0.0f;
  float m_Time = 0.0f;
  float m_Speed = 1.0f;
  float m_SavedSpeed = 1.0f;
  bool m_Started = false;
  bool m_Paused = false;

 private:
  // Measures from the frame clock's current time; without a clock the timer
  // starts at its next reading that finds one.
  void Mark() {
    m_Started = g_pFrameClock != nullptr;
    if (m_Started) m_LastTime = g_pFrameClock->Time;
  }
};
