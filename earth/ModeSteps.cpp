#include "earth/ModeSteps.h"

#include <OgreResourceGroupManager.h>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"

namespace mode_steps {

bool LoadModeScene(CSceneLoader& loader, const char* file, Ogre::SceneManager* sceneManager) {
  bool loaded = false;
  RunLogged(std::string("Loading ") + file, [&] {
    loader.Load(file, sceneManager);
    loaded = true;
  });
  return loaded;
}

void RemoveFromPicker(CObjectPicker* picker, CEarth::PickObjectList& objects) {
  if (picker) {
    for (const auto& object : objects) picker->RemoveObject(object);
    picker->ClearRememberedCandidates();
  }
  objects.clear();
}

void DestroyResourceGroupIfPresent(const std::string& group) {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
}

}  // namespace mode_steps
