/*
 * Holds timed screen texts against an injected clock. Add stamps each text with now plus its
 * delay, Draw drops expired ones and queues a fading shadow and a coloured copy of each live one,
 * and Restart sets every start to one time.
 */
#include "app/OnScreenMessages.h"

#include <OgreColourValue.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Engine/Fonts/TextureText.h"

COnScreenMessages* COnScreenMessages::Instance() {
  // The clock counts seconds from its first call on the steady clock, so changes of the wall clock
  // do not move messages.
  static COnScreenMessages* list = new COnScreenMessages([] {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
  });
  return list;
}

COnScreenMessages::COnScreenMessages(Clock clock) : m_Clock(std::move(clock)) {}

void COnScreenMessages::Add(const std::wstring& text, float x, float y, const float colour[4],
                            float size, float delay, float duration) {
  Message m;
  m.text = text;
  m.start = m_Clock() + delay;
  m.duration = duration;
  m.x = x;
  m.y = y;
  std::copy(colour, colour + 4, m.colour);
  m.size = size;
  m_Messages.push_back(std::move(m));
}

void COnScreenMessages::Restart(double start) {
  for (Message& m : m_Messages) m.start = start;
}

void COnScreenMessages::Draw(TextureText* target) {
  const double now = m_Clock();
  m_Messages.erase(std::remove_if(m_Messages.begin(), m_Messages.end(),
                                  [now](const Message& m) { return now - m.start > m.duration; }),
                   m_Messages.end());
  for (Message& m : m_Messages) {
    const double e = now - m.start;
    // A message still in its delay (e not above 0) is kept but not drawn.
    if (!(e > 0.0 && e < m.duration)) continue;
    double alpha = m.colour[3];
    if (e < kFadeIn) alpha *= e / kFadeIn;
    // Example: with duration 2, e = 0.1 scales alpha by 0.4 while fading in, and e = 1.9 by 0.4
    // while fading out. For messages shorter than 0.5 s both factors apply.
    if (e > m.duration - kFadeOut) alpha *= (m.duration - e) / kFadeOut;
    m.alphaByte = static_cast<uint8_t>(std::clamp(static_cast<int>(alpha * 255.0), 0, 255));
    if (std::fabs(alpha) < 1.1920929e-7 || !target) continue;
    const float a = static_cast<float>(alpha);
    target->AddText(m.x, m.y, m.text, Ogre::ColourValue(0.0f, 0.0f, 0.0f, a), m.size, false, 0.0f,
                    0.0f);
    target->AddText(m.x - kShadowX, m.y - kShadowY, m.text,
                    Ogre::ColourValue(m.colour[0], m.colour[1], m.colour[2], a), m.size, false,
                    0.0f, 0.0f);
  }
}
