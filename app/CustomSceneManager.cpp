/*
 * Registers a scene-manager type with OGRE. The factory fills the meta data OGRE reads for the
 * type and creates and deletes instances with new and delete. Each instance reports the same type
 * name the factory advertises.
 */
#include "app/CustomSceneManager.h"

const char* const CustomSceneManagerFactory::TypeName = "CustomSceneManager";

CustomSceneManager::CustomSceneManager(const std::string& instanceName) : Ogre::SceneManager(instanceName) {}

CustomSceneManager::~CustomSceneManager() {}

const Ogre::String& CustomSceneManager::getTypeName() const {
  // A function-local static keeps the returned reference valid after the call returns.
  static const Ogre::String name = CustomSceneManagerFactory::TypeName;
  return name;
}

void CustomSceneManager::MakeViewportCurrent(Ogre::Viewport* viewport) {
  // Without a viewport, or without a render system set on this manager, the call does nothing.
  if (!viewport || !mDestRenderSystem) return;
  setViewport(viewport);
}

void CustomSceneManagerFactory::initMetaData() const {
  mMetaData.typeName = TypeName;
  mMetaData.worldGeometrySupported = false;
}

Ogre::SceneManager* CustomSceneManagerFactory::createInstance(const Ogre::String& instanceName) {
  return new CustomSceneManager(instanceName);
}

void CustomSceneManagerFactory::destroyInstance(Ogre::SceneManager* instance) { delete instance; }
