/*
 * Helpers the scene modes share when loading and unloading: a scene load that reports failure as
 * false instead of throwing, picker cleanup, removal of a resource group only when it exists, and
 * writing one fog setting into a pass.
 */
#include "earth/ModeSteps.h"

#include <OgreGpuProgramParams.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>

#include "Engine/Picker/ObjectPicker.h"
#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/FogSpan.h"
#include "Engine/util/MaterialUtils.h"

namespace mode_steps {

bool LoadModeScene(CSceneLoader& loader, const char* file, Ogre::SceneManager* sceneManager) {
  bool loaded = false;
  // loaded becomes true only once Load returns. An Ogre or standard exception is logged by
  // RunLogged and leaves it false, while any other exception type passes through.
  RunLogged(std::string("Loading ") + file, [&] {
    loader.Load(file, sceneManager);
    loaded = true;
  });
  return loaded;
}

void RemoveFromPicker(CObjectPicker* picker, CEarth::PickObjectList& objects) {
  if (picker) {
    for (const auto& object : objects) picker->RemoveObject(object);
    // Remembered candidates are cleared as well, since they could still refer to the removed
    // objects.
    picker->ClearRememberedCandidates();
  }
  // The list is emptied even without a picker.
  objects.clear();
}

void DestroyResourceGroupIfPresent(const std::string& group) {
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (groups.resourceGroupExists(group)) groups.destroyResourceGroup(group);
}

Ogre::Vector4 FogParameters(const CEarth::EarthFogSettings& s) { return LinearFogParameters(s.start, s.end); }

void ApplyPassFog(Ogre::Pass* pass, const CEarth::EarthFogSettings& s) {
  if (!pass) return;
  const Ogre::Vector4 fog = FogParameters(s);
  if (pass->hasVertexProgram()) {
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    if (!DeclaresConstant(params, "fogParameters")) return;
    // The automatic binding is dropped first; otherwise the engine would refill "fogParameters"
    // with its own values, replacing this one.
    params->clearNamedAutoConstant("fogParameters");
    params->setNamedConstant("fogParameters", fog);
  } else {
    // Density is unused for linear fog. Start and end come from fog.y and fog.z, the same values
    // the shader path receives.
    pass->setFog(true, Ogre::FOG_LINEAR, s.colour, 0.0f, fog.y, fog.z);
  }
}

}  // namespace mode_steps
