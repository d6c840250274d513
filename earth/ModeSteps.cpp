#include "earth/ModeSteps.h"

#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/MaterialUtils.h"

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

Ogre::Vector4 FogParameters(const CEarth::EarthFogSettings& s) {
  // At the scene's distances a tiny span vanishes in float: the end of a
  // step lies at least at the next value after the start, so that 1 / span
  // stays finite.
  const float end = s.end - s.start >= 1e-3f
                        ? s.end
                        : std::max(s.start + 1e-3f, std::nextafter(s.start, std::numeric_limits<float>::infinity()));
  return Ogre::Vector4(0.0f, s.start, end, 1.0f / (end - s.start));
}

void ApplyPassFog(Ogre::Pass* pass, const CEarth::EarthFogSettings& s) {
  if (!pass) return;
  const Ogre::Vector4 fog = FogParameters(s);
  if (pass->hasVertexProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    if (!DeclaresConstant(params, "fogParameters")) return;
    params->clearNamedAutoConstant("fogParameters");
    params->setNamedConstant("fogParameters", fog);
  } else {
    pass->setFog(true, Ogre::FOG_LINEAR, s.colour, 0.0f, fog.y, fog.z);
  }
}

}  // namespace mode_steps
