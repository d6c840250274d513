// The constellation artwork of the starry sky: the quads of the artwork
// scene laid over their constellations, and their per-frame brightness.
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>

#include "Engine/util/Log.h"
#include "Engine/util/MaterialUtils.h"
#include "sky/Constellation.h"
#include "sky/ConstellationImage.h"
#include "sky/StarrySky.h"

// Artwork is found only by entity name, so an entity must be named exactly like a constellation
// key ("CON_" and the name). With a null scene no artwork is attached, but centres and links are
// still set up below.
void CStarrySky::AttachConstellationImages(Ogre::SceneManager* artworkScene) {
  if (artworkScene) {
    std::vector<Ogre::Entity*> entities;
    for (const auto& [name, object] : artworkScene->getMovableObjects("Entity"))
      entities.push_back(static_cast<Ogre::Entity*>(object));
    // Sorting by name fixes the order in which artwork is attached, whatever order the scene
    // returns its entities in.
    std::sort(entities.begin(), entities.end(),
              [](const Ogre::Entity* a, const Ogre::Entity* b) { return a->getName() < b->getName(); });
    for (Ogre::Entity* entity : entities) {
      auto found = m_Constellations.find(entity->getName());
      if (found == m_Constellations.end()) {
        LogLine("StarrySky: the artwork \"" + entity->getName() + "\" names no constellation; skipped.");
        continue;
      }
      found->second->AttachImage(GetTuningControl(), entity, m_pSkyNode);
    }
  }
  // Only constellations left without artwork compute their centre here.
  for (auto& entry : m_Constellations)
    if (!entry.second->m_bImageAttached) entry.second->ComputeCentre();
  // In each row the first constellation is the owner and the other two join its linked list. A
  // missing owner skips its row silently; a missing linked one is logged and only it is skipped.
  static const char* const kLinks[][3] = {{"CON_Carina", "CON_Puppis", "CON_Vela"},
                                          {"CON_Ophiuchus", "CON_Serpens Caput", "CON_Serpens Cauda"}};
  for (const auto& link : kLinks) {
    auto owner = m_Constellations.find(link[0]);
    if (owner == m_Constellations.end()) continue;
    for (int k = 1; k < 3; ++k) {
      auto linked = m_Constellations.find(link[k]);
      if (linked == m_Constellations.end()) {
        LogLine(std::string("StarrySky: ") + link[0] + " has no " + link[k] + " to share its artwork's light.");
        continue;
      }
      owner->second->m_LinkedConstellations.push_back(linked->second);
    }
  }
}

// Only the first texture unit of each artwork's first pass is read. Constellations without
// artwork, passes without units and empty names are skipped, and the set keeps a texture shared by
// several artworks once.
std::set<std::string> CStarrySky::GetImageTextureNames() const {
  std::set<std::string> names;
  for (const auto& entry : m_Constellations) {
    const CConstellationImage* image = entry.second->m_pImage.get();
    if (!image || !image->m_pEntity) continue;
    const Ogre::Pass* pass = FirstPass(image->m_pEntity);
    if (!pass || pass->getNumTextureUnitStates() == 0) continue;
    const std::string& name = pass->getTextureUnitState(0)->getTextureName();
    if (!name.empty()) names.insert(name);
  }
  return names;
}

void CStarrySky::UpdateConstellationImages(const Ogre::Vector3& cameraPosition, const Ogre::Vector3& cameraDirection,
                                           const Ogre::Quaternion& skyRotation, float frameSeconds) {
  for (auto& entry : m_Constellations)
    entry.second->UpdateImage(cameraPosition, cameraDirection, skyRotation, frameSeconds);
}

// The two flags act independently: vertices rebuild the quads, brightness reapplies the shared
// range. Constellations without artwork are left alone.
void CStarrySky::RefreshConstellationImages(bool vertices, bool brightness) {
  for (auto& entry : m_Constellations) {
    CConstellationImage* image = entry.second->m_pImage.get();
    if (!image) continue;
    if (vertices) image->UpdateVertices();
    if (brightness) image->ApplyBrightnessParams();
  }
}
