/*
 * Drives the per-frame visibility and shader constants of the grass areas this object owns and
 * deletes. Update first hides every patch, then shows the patches of visible areas that lie in the
 * camera's view and nearer than the scaled fade end. For each new material met in patch order it
 * writes the time and the fade through m_FrameConstants, between BeginRound and EndRound. SetScale
 * fades the areas by alpha and hides an area whose alpha falls below its material's alpha
 * rejection. The fade distances come from tuning keys, linked so that the end never lies before
 * the start.
 */
#include "earth/environment/EarthGrass.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>

#include "earth/environment/EarthGrassArea.h"

CEarthGrass::CEarthGrass(TuningControl* tuning, Ogre::SceneManager* sceneManager)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {
  GetParameter("Grass.Fade.Start", m_FadeStart);
  GetParameter("Grass.Fade.End", m_FadeEnd);
  // Start is kept non-negative and end at least start: start -5 and end -10 become 0 and 0.
  AddParameterLink("Grass.Fade.Start", "Grass.Fade.End", [this](float start, float end) {
    m_FadeStart = std::max(start, 0.0f);
    m_FadeEnd = std::max(end, m_FadeStart);
  });
}

CEarthGrass::~CEarthGrass() {
  for (CEarthGrassArea* area : m_Areas) delete area;
  m_Areas.clear();
}

void CEarthGrass::SetRenderQueueGroup(uint8_t group) {
  // Empty cells leave null slots in m_Patches, so they are skipped.
  for (CEarthGrassArea* area : m_Areas)
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) patch->setRenderQueueGroup(group);
}

void CEarthGrass::Update(float time, Ogre::Camera* camera) {
  // The patches of an area share its material: the time and the fade are
  // written once a material.
  m_LastPatchesShown = 0;
  // Visit is called only between these two calls.
  m_FrameConstants.BeginRound();
  // Only a material equal to the previous patch's is skipped; a material met again later is
  // written again.
  const Ogre::Material* previous = nullptr;
  const float scale = std::max(m_DistanceScale, 0.0f);
  // A zero span fades as a step at the end.
  const float start = std::min(m_FadeStart, m_FadeEnd);
  // Example: start and end both 14000 give a span of 0.001, so patches are culled from 14000.001
  // on.
  const float span = std::max(m_FadeEnd - start, 1e-3f);
  // Laid out as start, end, distance scale and 0 for the "fadeParams" constant.
  const float fade[4] = {start, start + span, scale, 0.0f};
  const Ogre::Vector3 eye = camera ? camera->getDerivedPosition() : Ogre::Vector3::ZERO;
  for (CEarthGrassArea* area : m_Areas) {
    for (Ogre::Entity* patch : area->m_Patches) {
      if (!patch) continue;
      // Hidden first, so every patch skipped by a continue below stays hidden.
      patch->setVisible(false);
      if (!area->m_Visible || !camera) continue;
      const Ogre::AxisAlignedBox& box = patch->getWorldBoundingBox();
      if (!camera->isVisible(box)) continue;
      // The distance is to the nearest point of the box, 0 when the eye is inside it. Example:
      // scale 0.5 and a box 40000 away give 20000, under an end of 22000, so it is shown. Infinite
      // boxes skip this test.
      if (box.isFinite() && std::sqrt(box.squaredDistance(eye)) * scale >= start + span) continue;
      patch->setVisible(true);
      ++m_LastPatchesShown;
      // A patch counts as shown even when it has no sub-entity to take a material from.
      if (patch->getNumSubEntities() == 0) continue;
      const Ogre::MaterialPtr& material = patch->getSubEntity(0)->getMaterial();
      if (!material || material.get() == previous) continue;
      previous = material.get();
      if (!material->getNumTechniques() || !material->getTechnique(0)->getNumPasses()) continue;
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      if (!pass->hasVertexProgram()) continue;
      // Visit can return null; nothing is then written for this material.
      if (CConstantHandleTable::Entry* entry = m_FrameConstants.Visit(pass->getVertexProgramParameters())) {
        entry->handles[0].Write(&time, 1);
        entry->handles[1].Write(fade, 4);
      }
    }
  }
  m_FrameConstants.EndRound();
}

void CEarthGrass::SetScale(float alpha) {
  for (CEarthGrassArea* area : m_Areas) {
    // Used unless the first pass rejects by greater or greater-equal.
    float threshold = 0.01f;
    if (area->m_Material && area->m_Material->getNumTechniques() &&
        area->m_Material->getTechnique(0)->getNumPasses()) {
      const Ogre::Pass* pass = area->m_Material->getTechnique(0)->getPass(0);
      const Ogre::CompareFunction f = pass->getAlphaRejectFunction();
      // Example: a reject value of 128 gives about 0.502, so an alpha of 0.4 hides the area.
      if (f == Ogre::CMPF_GREATER || f == Ogre::CMPF_GREATER_EQUAL) threshold = pass->getAlphaRejectValue() / 255.0f;
    }
    if (alpha < threshold) {
      for (Ogre::Entity* patch : area->m_Patches)
        if (patch) patch->setVisible(false);
      // Update reads this flag and keeps the area's patches hidden while it is false.
      area->m_Visible = false;
      continue;
    }
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) patch->setVisible(m_Visible);
    area->m_Visible = m_Visible;
    area->SetAlpha(alpha);
  }
}
