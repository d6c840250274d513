// The scene's side of the Sun: its high-quality and lens-flare switches, the
// planets' visibility by mode, and the render-queue hook that measures how
// much of the Sun the globe and the Moon hide.
#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreSphere.h>

#include "Engine/SceneLoader/SceneLoader.h"
#include "earth/Earth.h"
#include "sky/LensFlares.h"
#include "sky/StarrySky.h"
#include "sky/Sun.h"

void CEarth::SetLensFlaresEnabled(bool enabled) {
  if (!m_pSun) return;
  m_pSun->m_LensFlaresEnabled = enabled;
  if (CLensFlaresSystem* flares = m_pSun->m_pLensFlares) {
    flares->m_Enabled = enabled;
    if (!enabled) flares->HideFlares();
  }
}

void CEarth::SetSunHighQuality(bool highQuality) {
  if (!m_pSun) return;
  CLensFlaresSystem* flares = m_pSun->m_pLensFlares;
  if (!highQuality) {
    m_pSun->m_Visibility.clear();
    if (!m_pSun->m_HighQualityOff && m_pSun->m_LensFlaresEnabled && flares) flares->Update(0.0f);
    m_pSun->m_HighQualityOff = true;
    if (flares) {
      flares->m_Enabled = false;
      flares->HideFlares();
    }
    for (SunRaySystem::CRay* ray : m_pSun->m_Rays.m_Rays)
      if (ray->entity) ray->entity->setVisible(false);
    return;
  }
  m_pSun->m_HighQualityOff = false;
  if (flares) {
    flares->m_Enabled = m_pSun->m_LensFlaresEnabled;
    if (!flares->m_Enabled) flares->HideFlares();
  }
  for (SunRaySystem::CRay* ray : m_pSun->m_Rays.m_Rays) {
    if (ray->entity) ray->entity->setVisible(true);
    ray->visibilityFlags = 0;
  }
}

void CEarth::ResetSunVisibility() {
  if (!m_pSun) return;
  m_pSun->m_Visibility.clear();
  // Without the high-quality Sun nothing measures the obturation: the
  // flares are told once that nothing hides the Sun.
  if (m_pSun->m_HighQualityOff && m_pSun->m_LensFlaresEnabled && m_pSun->m_pLensFlares)
    m_pSun->m_pLensFlares->Update(0.0f);
}

void CEarth::SetPlanetsVisible(bool visible) {
  if (!m_pStarrySky) return;
  CSolarSystem& system = m_pStarrySky->m_SolarSystem;
  // A body's maps are loaded, with the sky scenes' size rules, when it is
  // first shown; the Moon always shows.
  CSceneLoader loader;
  loader.m_ReduceTextures = !m_FullSizeTextures;
  loader.m_ReduceThreshold = 2048;
  system.m_Moon.LoadMaps(loader);
  for (CPlanet* planet : system.m_Bodies) {
    if (planet == &system.m_Moon || !planet->m_pEntity) continue;
    if (visible) planet->LoadMaps(loader);
    planet->m_pEntity->setVisible(visible);
  }
}

void CEarth::renderQueueStarted(Ogre::uint8 queueGroupId, const Ogre::String&, bool&) {
  if (queueGroupId != 97 || !m_pSun) return;
  // The Moon covers the Sun with its disc (its mesh has radius 30).
  Ogre::Sphere covering(Ogre::Vector3::ZERO, 0.0f);
  if (m_pStarrySky) {
    const CMoon& moon = m_pStarrySky->m_SolarSystem.m_Moon;
    if (moon.m_pNode) covering = Ogre::Sphere(moon.m_pNode->getPosition(), 30.0f * moon.GetScale());
  }
  m_pSun->UpdateObturation(m_pCameraManager, covering);
  // Without a Sun the flares do not exist.
  if (!m_pSun->m_HighQualityOff && m_pSun->m_pLensFlares) m_pSun->m_pLensFlares->Update(m_pSun->GetObturation());
}
