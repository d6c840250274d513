/*
 * Shows one billboard mark at a point and animates it: it fades in, shrinks from its largest to
 * its smallest size, holds, fades out and then hides itself. Show sets the position, scale and
 * start time, and Update must be called each frame to advance the animation against m_Clock.
 * Tuning parameters reach the timing and size fields through the linked setters. Fading goes
 * through the fragment program's "alphaFactor" constant when that program is present, and through
 * the billboard's colour otherwise.
 */
#include "earth/overlays/EarthMark.h"

#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreGpuProgramParams.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cmath>
#include <limits>

#include "Engine/util/MaterialUtils.h"

namespace {

// Null when the "Mark" material is missing or has no technique or pass, so every caller checks the
// result before using it.
Ogre::Pass* MarkPass() {
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName("Mark");
  if (!material || material->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = material->getTechnique(0);
  return technique->getNumPasses() ? technique->getPass(0) : nullptr;
}

}  // namespace

CEarthMark::CEarthMark(Ogre::SceneManager* sceneManager, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
  CloneMaterial("DiffuseAlpha", "Mark", "General");
  if (Ogre::Pass* pass = MarkPass()) {
    // A billboard has no normals to light: the mark takes programs that
    // draw the texture in the billboard's colour, faded by "alphaFactor".
    if (Ogre::HighLevelGpuProgramManager* programs = Ogre::HighLevelGpuProgramManager::getSingletonPtr()) {
      // A program name that is missing or throws counts as absent, so each program is set only
      // when it can be found.
      auto has = [programs](const char* name) {
        try {
          return static_cast<bool>(programs->getByName(name));
        } catch (const Ogre::Exception&) {
          return false;
        }
      };
      if (has("Mark/VP")) pass->setVertexProgram("Mark/VP");
      if (has("Mark/FP")) pass->setFragmentProgram("Mark/FP");
    }
    if (pass->getNumTextureUnitStates() > 0)
      pass->getTextureUnitState(0)->setTextureName("mark.png", Ogre::TEX_TYPE_2D);
    // With culling and depth checking off, both faces draw and geometry that is already drawn does
    // not hide the mark.
    pass->setCullingMode(Ogre::CULL_NONE);
    pass->setDepthCheckEnabled(false);
  }

  // Only billboard 0 is ever created, and every other method reads that billboard after checking
  // the count.
  m_pSet = sceneManager->createBillboardSet("Mark", 20);
  m_pSet->setMaterialName("Mark");
  sceneManager->getRootSceneNode()->createChildSceneNode()->attachObject(m_pSet);
  m_pSet->setRenderQueueGroup(99);
  m_pSet->createBillboard(Ogre::Vector3::ZERO, Ogre::ColourValue::White);
  // Infinite bounds keep the set from being culled wherever the billboard is moved.
  m_pSet->setBounds(Ogre::AxisAlignedBox::BOX_INFINITE, std::numeric_limits<float>::max());
  m_pSet->setVisible(false);

  GetParameter("Mark.Size.Min", 150.0f);
  GetParameter("Mark.Size.Max", 500.0f);
  GetParameter("Mark.AlphaIncTime", 0.3f);
  GetParameter("Mark.ResizeTime", 1.0f);
  GetParameter("Mark.MinSizeTime", 1.0f);
  GetParameter("Mark.AlphaDecTime", 0.2f);
  // The minimum and maximum sizes are linked as a pair, so SetSizeLimits receives both values
  // together.
  AddParameterLink("Mark.Size.Min", "Mark.Size.Max", [this](float lo, float hi) { SetSizeLimits(lo, hi); });
  AddParameterLink("Mark.AlphaIncTime", [this](float v) { SetAlphaIncTime(v); });
  AddParameterLink("Mark.AlphaDecTime", [this](float v) { SetAlphaDecTime(v); });
  AddParameterLink("Mark.ResizeTime", [this](float v) { SetResizeTime(v); });
  AddParameterLink("Mark.MinSizeTime", [this](float v) { SetMinSizeTime(v); });
  m_ZoomScale = 1.0f;
  m_pFollowNode = nullptr;
}

// The set is destroyed only while Root still owns the scene manager by name, since the manager may
// be gone first at shutdown.
CEarthMark::~CEarthMark() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  const bool alive = root && m_pSceneManager && root->hasSceneManager(m_pSceneManager->getName());
  if (m_pSet && alive) m_pSceneManager->destroyBillboardSet(m_pSet);
  m_pSet = nullptr;
}

// Zero, negative, infinite or NaN zoom scales fall back to 1, so the size divisions stay finite.
float CEarthMark::ZoomDivisor() const {
  return m_ZoomScale > 0.0f && std::isfinite(m_ZoomScale) ? m_ZoomScale : 1.0f;
}

void CEarthMark::SetSize(float size) {
  if (m_pSet && m_pSet->getNumBillboards() > 0) m_pSet->getBillboard(0)->setDimensions(size, size);
}

// Gives the billboard's own width, or the set's default width when the billboard has none, and 0
// without a billboard.
float CEarthMark::GetSize() const {
  if (!m_pSet || m_pSet->getNumBillboards() == 0) return 0.0f;
  Ogre::Billboard* b = m_pSet->getBillboard(0);
  return b->hasOwnDimensions() ? b->getOwnWidth() : m_pSet->getDefaultWidth();
}

// Starts at the maximum size divided by the zoom divisor and times the scale, with alpha 0. A
// speed that is not positive or not finite becomes 1.
void CEarthMark::Show(float scale, float speed, const Ogre::Vector3& position) {
  m_pFollowNode = nullptr;
  m_Scale = scale;
  if (m_pSet->getNumBillboards() > 0) {
    Ogre::Billboard* b = m_pSet->getBillboard(0);
    b->setPosition(position);
    b->setColour(Ogre::ColourValue::White);
  }
  SetSize(m_SizeMax / ZoomDivisor() * scale);
  m_pSet->setVisible(true);
  SetAlpha(0.0f);
  m_Clock.SetSpeed(speed > 0.0f && std::isfinite(speed) ? speed : 1.0f);
  m_StartTime = m_Clock.GetElapsed();
}

void CEarthMark::Hide() {
  if (m_pSet) m_pSet->setVisible(false);
  m_StartTime = 0.0f;
  m_pFollowNode = nullptr;
}

bool CEarthMark::IsAnimating() { return m_pSet && m_pSet->isVisible(); }

// With start 0 and times of 0.3, 1, 1 and 0.2, the mark fades in from 0 to 0.3, shrinks from 0 to
// 1, holds from 1 to 2, fades out from 2 to 2.2 and then hides.
void CEarthMark::Update() {
  if (!m_pSet || !m_pSet->isVisible()) return;
  const float t = m_Clock.GetElapsed();
  if (m_pFollowNode && m_pSet->getNumBillboards() > 0)
    m_pSet->getBillboard(0)->setPosition(m_pFollowNode->_getDerivedPosition());

  const float start = m_StartTime;
  if (t < start + m_AlphaIncTime) {
    SetAlpha((t - start) / m_AlphaIncTime);
  } else {
    SetAlpha(1.0f);
  }
  const float divisor = ZoomDivisor();
  if (t < start + m_ResizeTime) {
    // With max 500, min 150, a divisor of 1 and a scale of 1, k = 0.5 gives a size of 325.
    const float k = (t - start) / m_ResizeTime;
    SetSize(((1.0f - k) * m_SizeMax + k * m_SizeMin) / divisor * m_Scale);
    return;
  }
  SetSize(m_SizeMin / divisor * m_Scale);
  // u is the time shifted back by the resize and hold phases, so it is compared against the same
  // start as the earlier phases.
  float u = t - m_ResizeTime;
  if (u < start + m_MinSizeTime) return;
  u -= m_MinSizeTime;
  if (u < start + m_AlphaDecTime) {
    SetAlpha(1.0f - (u - start) / m_AlphaDecTime);
    return;
  }
  // Hiding ends the animation, so IsAnimating returns false and Update returns early.
  Hide();
}

void CEarthMark::SetAlpha(float alpha) {
  m_Alpha = alpha;
  Ogre::Pass* pass = nullptr;
  const Ogre::MaterialPtr& material = m_pSet ? m_pSet->getMaterial() : Ogre::MaterialPtr();
  if (material && material->getNumTechniques() && material->getTechnique(0)->getNumPasses())
    pass = material->getTechnique(0)->getPass(0);
  // The fragment constant is preferred over the colour because the mark programs scale the
  // billboard's colour by "alphaFactor".
  if (pass && pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr& params = pass->getFragmentProgramParameters();
    if (params->_findNamedConstantDefinition("alphaFactor")) params->setNamedConstant("alphaFactor", alpha);
  } else if (m_pSet && m_pSet->getNumBillboards() > 0) {
    m_pSet->getBillboard(0)->setColour(Ogre::ColourValue(1.0f, 1.0f, 1.0f, alpha));
  }
}

void CEarthMark::SetFogOverride(bool fogged) {
  Ogre::Pass* pass = MarkPass();
  if (!pass) return;
  // When fogged is true the pass stops overriding the scene fog, and when it is false the pass
  // overrides it with no fog. The vertex program is told the same through "fog_override".
  pass->setFog(!fogged, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
  if (pass->hasVertexProgram()) {
    const Ogre::GpuProgramParametersSharedPtr& params = pass->getVertexProgramParameters();
    if (params->_findNamedConstantDefinition("fog_override"))
      params->setNamedConstant("fog_override", fogged ? 1.0f : 0.0f);
  }
}
