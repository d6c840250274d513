// Steps the scene modes share when they load and unload their scenes.
#pragma once

#include <exception>
#include <string>

#include <OgreException.h>
#include <OgreVector.h>

#include "Engine/util/Log.h"
#include "earth/Earth.h"

class CSceneLoader;
namespace Ogre {
class Pass;
class SceneManager;
}

namespace mode_steps {

// Runs the step; an exception it raises is logged with what was being done,
// and the scene goes on.
template <typename Step>
void RunLogged(const std::string& what, Step&& step) {
  try {
    step();
  } catch (const Ogre::Exception& e) {
    LogLine("Error: " + what + " failed: " + e.getFullDescription());
  } catch (const std::exception& e) {
    LogLine("Error: " + what + " failed: " + e.what());
  }
}

// Loads a scene of a mode; a missing or broken file costs only its own
// objects.
bool LoadModeScene(CSceneLoader& loader, const char* file, Ogre::SceneManager* sceneManager);

// Takes the objects out of the picker (when there is one) and empties the list.
void RemoveFromPicker(CObjectPicker* picker, CEarth::PickObjectList& objects);

void DestroyResourceGroupIfPresent(const std::string& group);

// The "fogParameters" of a fog setting: (0, start, end, 1 / (end - start));
// a span of zero is a step at the start (LinearFogParameters).
Ogre::Vector4 FogParameters(const CEarth::EarthFogSettings& settings);

// Writes one fog setting into a pass of a mode's objects: "fogParameters"
// (0, start, end, 1 / (end - start)) where its vertex program declares it,
// else the pass's own linear fog. A zero span is a step at the start
// (LinearFogParameters).
void ApplyPassFog(Ogre::Pass* pass, const CEarth::EarthFogSettings& settings);

}  // namespace mode_steps
