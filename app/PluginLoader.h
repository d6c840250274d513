// Puts OGRE's OpenGL 3+ render system into the root without any plug-in file.
//
// The render system and the image codecs are plug-in libraries in OGRE's
// plug-in folder. The root loads them (Ogre::Root::loadPlugin) and, when it is
// deleted, stops them: each library's stop function uninstalls and deletes
// its plug-in, and the library is unloaded.
#pragma once

#include <OgrePlugin.h>

#include <string>
#include <vector>

class PluginLoader {
 public:
  // Installs the OpenGL 3+ render system into the root. Called once, after
  // the root exists and before a render system is chosen. OGRE's exception
  // when the plug-in cannot be loaded.
  void Load();

  // Starts the image codecs (PNG, JPEG, TGA, DDS and the rest) through OGRE's
  // FreeImage codec plug-in.
  void LoadImageCodecs();

  // Forgets the plug-ins. Called after the root has been deleted: the root's
  // shutdown stops them (a root that still exists keeps them until then).
  void Unload();

  // The plug-ins installed by this loader, in the order they were loaded.
  const std::vector<Ogre::Plugin*>& GetPlugins() const { return m_Plugins; }

  // The folder the plug-in libraries are loaded from.
  static std::string PluginFolder();

 private:
  void LoadPluginLibrary(const std::string& name);

  std::vector<Ogre::Plugin*> m_Plugins;
};
