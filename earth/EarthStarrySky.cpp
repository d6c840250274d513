// The scene's starry sky: created once with the scene, told every frame
// where the observer stands, turned by the sky itself.
#include <OgreCamera.h>
#include <OgreSceneManager.h>

#include <cmath>

#include "Engine/Astro/AstroClock.h"
#include "Engine/Power/PowerManager.h"
#include "earth/Earth.h"
#include "sky/StarrySky.h"
#include "sky/StarrySkyGrid.h"

void CEarth::CreateStarrySky() {
  m_pStarrySky = new CStarrySky(&m_TuningControl, m_Language);
  m_pStarrySky->m_bLowQuality = !m_HighQualityGraphics;
  m_pStarrySky->InitStars(m_pSceneMgr);
  m_pStarrySky->m_SolarSystem.Init(m_pSceneMgr, &m_TuningControl);
  // Only the Moon shows outside the sky seen from the ground.
  SetPlanetsVisible(false);
  GetParameter("StarrySky.Test.Enabled", 0.0f);
  GetParameter("StarrySky.SimpleAtmosphereAlpha", 0.7f);
  AddParameterLink("StarrySky.SimpleAtmosphereAlpha", [this](float value) { m_SkyAtmosphereAlpha = value; });
}

void CEarth::UpdateStarrySky() {
  // The observer stands below the camera.
  if (m_pCamera) {
    Ogre::Vector3 axis1 = Ogre::Vector3::UNIT_Z, axis2 = Ogre::Vector3::UNIT_Y;
    float longitude = 0.0f, latitude = 0.0f;
    GetRotationAngles(m_pCamera->getDerivedPosition(), axis1, axis2, longitude, latitude);
    if (longitude < 0.0f) longitude += Ogre::Math::TWO_PI;
    const float toDegrees = 180.0f / 3.1415927f;
    CMoon& moon = m_pStarrySky->m_SolarSystem.m_Moon;
    moon.m_ObserverLatitude = latitude * toDegrees;
    moon.m_ObserverLongitude = longitude * toDegrees;
  }
  // The scene clock runs at the power manager's speed.
  const float frame = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  const float speed = g_pPowerManager ? g_pPowerManager->m_SpeedFactor : 1.0f;
  m_pStarrySky->Update(frame * speed, m_Zoom.load(), m_ModeName == "Stellbrook", m_pSun);
  if (m_pSkyGrid) {
    for (CStarrySkyGridPart* part : m_pSkyGrid->m_Parts) part->Update(frame * speed);
    if (m_pSkyGrid->m_pText) m_pSkyGrid->m_pText->Update();
    if (m_pSkyGrid->m_pHorizon) m_pSkyGrid->m_pHorizon->Update(m_pCamera);
  }
  // The ocean sphere is the globe's base: the space background is left out
  // wherever it covers the picture.
  m_pStarrySky->UpdateBackgroundMask(m_pSceneMgr->hasEntity("Ocean01") ? m_pSceneMgr->getEntity("Ocean01") : nullptr,
                                     m_EarthSphere.getRadius());
}

// The celestial grid comes with the sky seen from the ground and goes with
// it: its parts turn with the sky's node, the horizon faces the camera's
// zenith. It is made hidden; the mode fades it in.
void CEarth::CreateSkyGrid() {
  DestroySkyGrid();
  if (!m_pStarrySky || !m_pStarrySky->m_pSkyNode || !m_pSceneMgr) return;
  // The captions are written with the star font of the sky's names.
  m_pSkyGrid = new CStarrySkyGrid(m_pSceneMgr, m_pStarrySky->m_pStarFont, m_pStarrySky->m_pSkyNode);
  const Ogre::Vector3 observer = m_pCamera ? m_pCamera->getDerivedPosition() : Ogre::Vector3::ZERO;
  for (CStarrySkyGridPart* part : m_pSkyGrid->m_Parts) part->m_ObserverPosition = observer;
  m_pSkyGrid->ListenParameters(&m_TuningControl, "StarrySkyGrid.");
  for (CStarrySkyGridPart* part : m_pSkyGrid->m_Parts) part->SetRenderQueueGroup(43);
  if (m_pSkyGrid->m_pText) m_pSkyGrid->m_pText->SetRenderQueueGroup(44);
  m_pSkyGrid->SetVisible(false, false);
  for (CStarrySkyGridPart* part : m_pSkyGrid->m_Parts) part->SetLineWidthScale(m_UIScale);
  m_pSkyGrid->CreatePickObjects(m_pPicker);
  if (g_pPowerManager) g_pPowerManager->AddObject(m_pSkyGrid);
}

void CEarth::DestroySkyGrid() {
  if (!m_pSkyGrid) return;
  // The picker lets the lines go before the grid does.
  m_pSkyGrid->RemovePickObjects(m_pPicker);
  if (g_pPowerManager) g_pPowerManager->RemoveObject(m_pSkyGrid);
  delete m_pSkyGrid;
  m_pSkyGrid = nullptr;
}
