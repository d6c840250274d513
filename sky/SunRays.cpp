/*
 * Claims the scene's ray entities, gives each its own copy of the SunRays material and animates
 * them. ListenParameters must run first: it fills m_Rays and m_Tuning, which every ray reads
 * through a pointer. On each call of the Sun's UpdateObturation, TestRays casts a line from the
 * camera to every ray's rim point and flags whether the globe or a covering sphere blocks it.
 * Update then takes the share of unblocked rays, moves the test points for the next test, varies
 * each ray's length with noise and steps its fade, ending in writes of fAlpha.
 */
#include "sky/SunRays.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Engine/util/MaterialUtils.h"
#include "Engine/util/PerlinNoise.h"
#include "earth/EarthCamera.h"
#include "platform/Random.h"

namespace {

float Random01() { return static_cast<float>(plat::rand()) / static_cast<float>(plat::kRandMax); }

// The rotation-and-scale part of a node's full transform applied to v.
Ogre::Vector3 ApplyLinear(const Ogre::Affine3& m, const Ogre::Vector3& v) { return m.linear() * v; }

}  // namespace

// Only the rays are owned; their entities stay with the scene.
SunRaySystem::~SunRaySystem() {
  for (CRay* ray : m_Rays) delete ray;
  m_Rays.clear();
}

void SunRaySystem::ListenParameters(Ogre::SceneManager* sceneManager, TuningControl* tuning) {
  SetTuningControl(tuning);
  // Numbers are tried from 1 upward and the first missing name ends the scan.
  for (int i = 1;; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "Sunray%02i_%02i", 1, i);
    if (!sceneManager->hasEntity(name)) break;
    Ogre::Entity* entity = sceneManager->getEntity(name);
    // A clone per ray lets each ray's fAlpha be set without touching the others.
    const std::string material = std::string(name) + "_material";
    CloneMaterial("SunRays", material, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    if (entity->getNumSubEntities() > 0)
      CopyMaterialProperties(entity->getSubEntity(0)->getMaterialName(), material);
    entity->setMaterialName(material);
    entity->setRenderQueueGroupAndPriority(97, 50);
    entity->getMesh()->_setBounds(Ogre::AxisAlignedBox(Ogre::AxisAlignedBox::EXTENT_INFINITE), true);
    if (Ogre::Pass* pass = FirstPass(entity)) {
      pass->setSceneBlending(Ogre::SBT_ADD);
      pass->setSceneBlending(Ogre::SBF_SOURCE_ALPHA, Ogre::SBF_ONE);
      pass->setDepthCheckEnabled(false);
      pass->setDepthWriteEnabled(false);
      // fTexOffsetX cycles 0.25, 0.5, 0.75, 0 as i runs 1, 2, 3, 4.
      if (pass->hasVertexProgram())
        SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "fTexOffsetX", static_cast<float>(i % 4) * 0.25f);
    }
    CRay* ray = new CRay();
    ray->countdown.Restart(5.0f * Random01());
    ray->countdown.SetSpeed(-1.0f);
    ray->shown = 1;
    ray->sceneManager = sceneManager;
    ray->tuning = &m_Tuning;
    ray->entity = entity;
    m_Rays.push_back(ray);
  }

  const std::string p = "Sun.SunRays.";
  GetParameter(p + "ShowTime.Min", 2.0f);
  GetParameter(p + "ShowTime.Max", 5.0f);
  GetParameter(p + "HiddenTime.Min", 1.0f);
  GetParameter(p + "HiddenTime.Max", 3.0f);
  GetParameter(p + "FadeTime", 1.0f);
  GetParameter(p + "MinScale", 0.1f);
  GetParameter(p + "ObturatingAlphaTime", 0.2f);
  GetParameter(p + "Noise.NoiseFreq", 1.1f);
  GetParameter(p + "Noise.NoiseScale", 0.2f);
  GetParameter(p + "Noise.NoiseStr", 0.2f);
  AddParameterLink(p + "ShowTime.Min", p + "ShowTime.Max", [this](float lo, float hi) {
    m_Tuning.showTimeMin = lo;
    m_Tuning.showTimeMax = hi;
  });
  AddParameterLink(p + "HiddenTime.Min", p + "HiddenTime.Max", [this](float lo, float hi) {
    m_Tuning.hiddenTimeMin = lo;
    m_Tuning.hiddenTimeMax = hi;
  });
  AddParameterLink(p + "FadeTime", [this](float value) { m_Tuning.fadeTime = value; });
  AddParameterLink(p + "MinScale", p + "MaxScale", [this](float lo, float hi) {
    m_Tuning.minScale = lo;
    m_Tuning.maxScale = hi;
  });
  AddParameterLink(p + "ObturatingAlphaTime", p + "ZeroObturatingAlphaTimeAngle", [this](float time, float angle) {
    m_Tuning.obturatingAlphaTime = time;
    m_Tuning.zeroObturatingAlphaTimeAngle = angle;
  });
  AddParameterLink(p + "Noise.NoiseFreq", p + "Noise.NoiseScale", p + "Noise.NoiseStr",
                   [this](float freq, float scale, float strength) {
                     m_Tuning.noiseFreq = freq;
                     m_Tuning.noiseScale = scale;
                     m_Tuning.noiseStr = strength;
                   });

  // Each ray starts shown with the shown share of the average cycle, partway through its phase, so
  // the rays do not switch in step. Defaults: 7 of 11, about 0.64; with all times 0 every ray
  // starts shown.
  const float shown = m_Tuning.showTimeMin + m_Tuning.showTimeMax;
  const float all = shown + m_Tuning.hiddenTimeMin + m_Tuning.hiddenTimeMax;
  const float share = all > 0.0f ? shown / all : 1.0f;
  for (CRay* ray : m_Rays) {
    if (share > Random01()) {
      ray->shown = 1;
      ray->countdown.Restart(m_Tuning.showTimeMax * Random01());
    } else {
      ray->shown = 0;
      ray->countdown.Restart(m_Tuning.hiddenTimeMax * Random01());
    }
  }
}

Ogre::Vector3 SunRaySystem::CRay::Direction() const {
  Ogre::SceneNode* node = entity ? entity->getParentSceneNode() : nullptr;
  if (!node) return Ogre::Vector3::ZERO;
  Ogre::Vector3 u = node->getPosition();
  // The parent's rotation and scale carry the offset into scene space; translation is left out as
  // only the direction is wanted.
  if (Ogre::Node* parent = node->getParent()) u = ApplyLinear(parent->_getFullTransform(), u);
  if (u.length() > 0.0f) u.normalise();
  return u;
}

void SunRaySystem::TestRays(const Ogre::Vector3& centre, const Ogre::Sphere& coveringSphere, int key, float radius) {
  for (CRay* ray : m_Rays) {
    Ogre::Viewport* viewport = ray->sceneManager ? ray->sceneManager->getCurrentViewport() : nullptr;
    Ogre::Camera* camera = viewport ? viewport->getCamera() : nullptr;
    if (!camera) continue;
    int32_t flag = 0;
    // testPoint is from the previous Update; a point outside the frustum counts as blocked.
    if (camera->isVisible(ray->testPoint)) {
      const Ogre::Vector3 origin = camera->getDerivedPosition();
      Ogre::Vector3 direction = centre + ray->Direction() * radius - origin;
      direction.normalise();
      const Ogre::Ray line(origin, direction);
      const auto globe = Ogre::Math::intersects(line, Ogre::Sphere(Ogre::Vector3::ZERO, kGlobeRadius), true);
      const auto cover = Ogre::Math::intersects(line, coveringSphere, true);
      // A hit blocks only at a positive distance, so a hit at 0 leaves the line free.
      if (globe.first && globe.second > 0.0f)
        flag = 0;
      else if (cover.first && cover.second > 0.0f)
        flag = 0;
      else
        flag = 1;
    }
    // Example with key 2: a free line sets bit 2, value 4, a blocked one clears it; key -1
    // replaces the word with 0 or 1.
    if (key < 0)
      ray->visibilityFlags = flag;
    else if (flag)
      ray->visibilityFlags |= (1 << key);
    else
      ray->visibilityFlags &= ~(1 << key);
  }
}

float SunRaySystem::Update(CEarthCameraManager* cameras, const Ogre::Vector3& centre, float currentFraction,
                           float overallFraction, float noiseTime, float radius) {
  // The fall of the obturation alpha speeds up as the user's camera turns
  // toward the limit angle and becomes instant there.
  float fall = 1.0f;
  // Only while camera 0 is active and present; a limit below float epsilon leaves the factor at 1.
  if (cameras && cameras->m_ActiveCamera == 0 && !cameras->m_Cameras.empty() && cameras->m_Cameras[0]) {
    const float limit = m_Tuning.zeroObturatingAlphaTimeAngle;
    if (limit >= 1.1920929e-07f) {
      float angle = 0.0f;
      if (const Ogre::Quaternion* state = cameras->m_Cameras[0]->GetState()) {
        Ogre::Radian a;
        Ogre::Vector3 axis;
        state->ToAngleAxis(a, axis);
        angle = a.valueRadians();
      }
      // Example: limit 1 radian, turn 0.5 gives 1 / (1 - 0.5) = 2, twice as fast a fade; at or
      // past the limit it is infinite.
      fall = angle >= limit ? std::numeric_limits<float>::infinity() : 1.0f / (1.0f - angle / limit);
    }
  }
  if (m_Rays.empty()) return currentFraction;

  int count = 0;
  for (const CRay* ray : m_Rays)
    if (ray->visibilityFlags != 0) ++count;
  // Example: 15 of 20 flagged rays give 0.75; brightness uses the smaller of this and the overall
  // share, the return value the smaller of this and currentFraction.
  const float share = static_cast<float>(count) / static_cast<float>(m_Rays.size());
  const float visible = std::min(share, overallFraction);
  for (CRay* ray : m_Rays) {
    ray->testPoint = centre + ray->Direction() * radius;
    ray->UpdateScale(noiseTime);
    ray->UpdateState(visible, fall);
  }
  return std::min(share, currentFraction);
}

void SunRaySystem::CRay::UpdateScale(float noiseTime) {
  Ogre::SceneNode* node = entity ? entity->getParentSceneNode() : nullptr;
  if (!node) return;
  // d is the ray's axis in scene space and theta its angle from X over 0 to 2 pi, past pi when Z
  // is not positive. Example: d = (0, 0, -1) gives c = pi / 2, theta = 3 pi / 2.
  Ogre::Vector3 d = ApplyLinear(node->_getFullTransform(), Ogre::Vector3::UNIT_Z);
  if (d.length() > 0.0f) d.normalise();
  const float c = std::acos(std::clamp(d.x, -1.0f, 1.0f));
  const float theta = d.z > 0.0f ? c : Ogre::Math::TWO_PI - c;
  const float s = 1.0f + tuning->noiseStr * PerlinNoise3(tuning->noiseScale * theta, tuning->noiseScale * theta,
                                                          noiseTime * tuning->noiseFreq);
  // Only the local Z length changes; maxScale wins if it falls below minScale.
  node->setScale(1.0f, 1.0f, std::min(tuning->maxScale, std::max(tuning->minScale, s)));
}

void SunRaySystem::CRay::SetAlpha(float alpha) {
  Ogre::Pass* pass = FirstPass(entity);
  if (!pass) return;
  // Both programs read the fade: the vertex program drops a ray faded out.
  if (pass->hasFragmentProgram()) SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "fAlpha", alpha);
  if (pass->hasVertexProgram()) SetGpuParameterIfPresent(pass->getVertexProgramParameters(), "fAlpha", alpha);
}

void SunRaySystem::CRay::UpdateState(float visibleFraction, float fallFactor) {
  const float delta = g_pFrameClock ? g_pFrameClock->Delta : 0.0f;
  // Sun::Update set the speed to minus the time scale.
  const float timeScale = -countdown.m_Speed;
  const float span = tuning->obturatingAlphaTime;
  if (visibilityFlags != 0) {
    // Example: span 0.2, frame 0.05 s, scale 1 adds 0.25 a frame: four frames from 0 to 1.
    if (obturationAlpha < 1.0f)
      obturationAlpha = span > 0.0f ? std::min(1.0f, obturationAlpha + timeScale * delta / span) : 1.0f;
  } else {
    if (obturationAlpha == 0.0f) return;  // the countdown waits for a free line of sight
    // An infinite fall (the camera at the limit angle) or no fade time ends
    // the fade at once, whatever the frame's length.
    if (std::isfinite(fallFactor) && span > 0.0f)
      obturationAlpha -= timeScale * delta / span * fallFactor;
    else
      obturationAlpha = 0.0f;
    // The negated test also catches NaN; a faded-out ray writes 0 and skips the phase logic.
    if (!(obturationAlpha > 0.0f)) {
      obturationAlpha = 0.0f;
      SetAlpha(0.0f);
      return;
    }
  }

  const float fade = tuning->fadeTime;
  // Above 0 the phase holds; between -fade and 0 a shown ray fades out and a hidden one fades in;
  // below -fade it switches and draws a new duration, starting at the level the fade reached.
  const float value = countdown.GetElapsed();
  float phase;
  if (value < -fade) {
    auto draw = [](float lo, float hi) { return lo + (hi - lo) * Random01(); };
    if (shown) {
      shown = 0;
      phase = 0.0f;
      countdown.Restart(draw(tuning->hiddenTimeMin, tuning->hiddenTimeMax));
    } else {
      shown = 1;
      phase = 1.0f;
      countdown.Restart(draw(tuning->showTimeMin, tuning->showTimeMax));
    }
  } else if (value > 0.0f) {
    phase = shown ? 1.0f : 0.0f;
  } else {
    const float x = fade > 0.0f ? std::fabs(value) / fade : 1.0f;
    phase = shown ? std::clamp(1.0f - x, 0.0f, 1.0f) : std::clamp(x, 0.0f, 1.0f);
    // Example: fade 1, value -0.25, shown: phase 0.75, stepped down to 191 / 255, about 0.749.
    phase = std::floor(phase * 255.0f) / 255.0f;
  }
  SetAlpha(visibleFraction * obturationAlpha * phase);
}
