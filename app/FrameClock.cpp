/*
 * Carries out the engine framework's per-frame work. At each frame start, frameStarted advances
 * the shared clock, reads the timer and empties the screen text. It then runs every frame callback
 * and rebuilds the text.
 */
#include "app/FrameClock.h"

#include <OgreRenderWindow.h>

#include <algorithm>

#include "Engine/Fonts/TextureText.h"

bool FrameHandler::frameStarted(const Ogre::FrameEvent& evt) {
  advanceFrameClock(evt);
  return updateFrame(evt);
}

bool FrameHandler::frameRenderingQueued(const Ogre::FrameEvent&) {
  return !(m_pWindow && m_pWindow->isClosed());
}

void FrameHandler::resetTimers() {
  m_FrameStep = 0.1f;
  // With m_Seconds 3 and a fade start of 5, the start becomes -7.
  if (m_Seconds < m_StartFadeTime) m_StartFadeTime = m_Seconds - 10.0f;
}

void FrameHandler::addFrameCallback(void* context, CFrameCallback* callback) {
  m_FrameCallbacks.emplace_back(context, callback);
}

void FrameHandler::removeFrameCallback(CFrameCallback* callback) {
  m_FrameCallbacks.erase(std::remove_if(m_FrameCallbacks.begin(), m_FrameCallbacks.end(),
                                        [callback](const CallbackEntry& entry) {
                                          return entry.second == callback;
                                        }),
                         m_FrameCallbacks.end());
}

bool FrameHandler::updateFrame(const Ogre::FrameEvent&) {
  // By index: a callback may enter further callbacks while the list runs.
  for (size_t i = 0; i < m_FrameCallbacks.size(); ++i) {
    // The entry is copied before the call, so it stays valid if the callback adds entries and the
    // vector reallocates.
    const CallbackEntry entry = m_FrameCallbacks[i];
    entry.second->OnFrame(entry.first);
  }
  if (m_pScreenText) m_pScreenText->Update();
  return true;
}

uint64_t FrameHandler::timerMilliseconds() const {
  if (m_TimerSource) return m_TimerSource();
  return m_pTimer ? m_pTimer->getMilliseconds() : 0;
}

void FrameHandler::advanceFrameClock(const Ogre::FrameEvent& evt) {
  if (g_pFrameClock) g_pFrameClock->Advance();
  m_Seconds = static_cast<float>(timerMilliseconds()) / 1000.0f;
  m_FrameStep = evt.timeSinceLastFrame;
  // A stalled frame of, say, 4 s leaves m_FrameStep at 0.1 instead.
  if (m_FrameStep > 1.0f) resetTimers();
  // The text is refilled during the frame and built in updateFrame.
  if (m_pScreenText) m_pScreenText->Clear();
}
