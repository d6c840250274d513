// The viewer's own scene-manager type: OGRE's generic scene manager under the
// type name "CustomSceneManager", created by the root through its factory.
#pragma once

#include <OgreSceneManager.h>

#include <string>

class CustomSceneManager : public Ogre::SceneManager {
 public:
  explicit CustomSceneManager(const std::string& instanceName);
  ~CustomSceneManager() override;

  const Ogre::String& getTypeName() const override;

  // Makes the viewport the one the next drawing goes to: the render
  // system's viewport and the viewport's material scheme. With several
  // windows the last one drawn is current until then.
  void MakeViewportCurrent(Ogre::Viewport* viewport);
};

class CustomSceneManagerFactory : public Ogre::SceneManagerFactory {
 public:
  static const char* const TypeName;  // "CustomSceneManager"

  Ogre::SceneManager* createInstance(const Ogre::String& instanceName) override;
  void destroyInstance(Ogre::SceneManager* instance) override;

 protected:
  // Type name "CustomSceneManager", no level geometry. (OGRE 1.12's meta
  // data has no description or scene-type mask; the type is a generic one.)
  void initMetaData() const override;
};
