#include "earth/environment/EarthGrass.h"

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgrePass.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>

#include "earth/environment/EarthGrassArea.h"

CEarthGrass::CEarthGrass(TuningControl* tuning, Ogre::SceneManager* sceneManager)
    : CTuningControlListener(tuning), m_pSceneManager(sceneManager) {}

CEarthGrass::~CEarthGrass() {
  for (CEarthGrassArea* area : m_Areas) delete area;
  m_Areas.clear();
}

void CEarthGrass::SetRenderQueueGroup(uint8_t group) {
  for (CEarthGrassArea* area : m_Areas)
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) patch->setRenderQueueGroup(group);
}

void CEarthGrass::Update(float time, Ogre::Camera* camera) {
  // The patches of an area share its material: the time is written once a
  // material.
  m_TimeConstants.BeginRound();
  const Ogre::Material* previous = nullptr;
  for (CEarthGrassArea* area : m_Areas) {
    for (Ogre::Entity* patch : area->m_Patches) {
      if (!patch) continue;
      patch->setVisible(false);
      if (!area->m_Visible || !camera || !camera->isVisible(patch->getWorldBoundingBox())) continue;
      patch->setVisible(true);
      if (patch->getNumSubEntities() == 0) continue;
      const Ogre::MaterialPtr& material = patch->getSubEntity(0)->getMaterial();
      if (!material || material.get() == previous) continue;
      previous = material.get();
      if (!material->getNumTechniques() || !material->getTechnique(0)->getNumPasses()) continue;
      Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
      if (!pass->hasVertexProgram()) continue;
      if (CConstantHandleTable::Entry* entry = m_TimeConstants.Visit(pass->getVertexProgramParameters()))
        entry->handles[0].Write(&time, 1);
    }
  }
  m_TimeConstants.EndRound();
}

void CEarthGrass::SetScale(float alpha) {
  for (CEarthGrassArea* area : m_Areas) {
    float threshold = 0.01f;
    if (area->m_Material && area->m_Material->getNumTechniques() &&
        area->m_Material->getTechnique(0)->getNumPasses()) {
      const Ogre::Pass* pass = area->m_Material->getTechnique(0)->getPass(0);
      const Ogre::CompareFunction f = pass->getAlphaRejectFunction();
      if (f == Ogre::CMPF_GREATER || f == Ogre::CMPF_GREATER_EQUAL) threshold = pass->getAlphaRejectValue() / 255.0f;
    }
    if (alpha < threshold) {
      for (Ogre::Entity* patch : area->m_Patches)
        if (patch) patch->setVisible(false);
      area->m_Visible = false;
      continue;
    }
    for (Ogre::Entity* patch : area->m_Patches)
      if (patch) patch->setVisible(m_Visible);
    area->m_Visible = m_Visible;
    area->SetAlpha(alpha);
  }
}
