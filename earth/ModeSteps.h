// Steps the scene modes share when they load and unload their scenes.
#pragma once

#include <exception>
#include <string>

#include <OgreException.h>

#include "Engine/util/Log.h"
#include "earth/Earth.h"

class CSceneLoader;
namespace Ogre {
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

}  // namespace mode_steps
