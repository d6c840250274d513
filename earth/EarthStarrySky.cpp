// The scene's starry sky: created once with the scene, told every frame
// where the observer stands, turned by the sky itself.
#include <OgreCamera.h>

#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Power/PowerManager.h"
#include "earth/Earth.h"
#include "sky/StarrySky.h"

void CEarth::CreateStarrySky() {
  m_pStarrySky = new CStarrySky(&m_TuningControl, m_Language);
  m_pStarrySky->m_bLowQuality = !m_HighQualityGraphics;
  m_pStarrySky->InitStars(m_pSceneMgr);
  GetParameter("StarrySky.Test.Enabled", 0.0f);
  GetParameter("StarrySky.SimpleAtmosphereAlpha", 0.7f);
  AddParameterLink("StarrySky.SimpleAtmosphereAlpha", [this](float value) { m_SkyAtmosphereAlpha = value; });
}

void CEarth::UpdateStarrySky() {
  // The scene clock runs at the power manager's speed.
  const float frame = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  const float speed = g_pPowerManager ? g_pPowerManager->m_SpeedFactor : 1.0f;
  m_pStarrySky->Update(frame * speed, m_Zoom.load(), m_ModeName == "Stellbrook", m_pSun);
}
