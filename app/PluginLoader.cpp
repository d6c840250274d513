/*
 * Loads OGRE plug-in libraries by name from a folder fixed at build time and records, for each
 * load, the plug-ins that the load added to the root.
 */
#include "app/PluginLoader.h"

#include <OgreRoot.h>

#include <algorithm>

#ifndef QM_OGRE_PLUGIN_DIR
#error "QM_OGRE_PLUGIN_DIR must name OGRE's plug-in folder"
#endif

std::string PluginLoader::PluginFolder() { return QM_OGRE_PLUGIN_DIR; }

void PluginLoader::LoadPluginLibrary(const std::string& name) {
  Ogre::Root& root = Ogre::Root::getSingleton();
  // The installed list is copied before loading, so only plug-ins absent from that copy are
  // recorded as this loader's.
  const Ogre::Root::PluginInstanceList before = root.getInstalledPlugins();
  const std::string path = PluginFolder() + "/" + name;
  root.loadPlugin(path);
  for (Ogre::Plugin* plugin : root.getInstalledPlugins())
    if (std::find(before.begin(), before.end(), plugin) == before.end()) m_Plugins.push_back(plugin);
}

void PluginLoader::Load() { LoadPluginLibrary("RenderSystem_GL3Plus"); }

void PluginLoader::LoadImageCodecs() { LoadPluginLibrary("Codec_FreeImage"); }

void PluginLoader::Unload() {
  // The root's shutdown has stopped the plug-ins and unloaded their
  // libraries; what is left here are names.
  m_Plugins.clear();
}
