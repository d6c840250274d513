#include "Engine/Fonts/FontSupport.h"

#include <OGRE/OgreException.h>
#include <OGRE/OgreLogManager.h>
#include <OGRE/OgreResourceGroupManager.h>
#include <OGRE/OgreTextureManager.h>

#include <map>

#include "shared/Format.h"

namespace fonts_detail {

std::string MakeUniqueName(const std::string& base) {
  static std::map<std::string, unsigned> counters;
  unsigned n = ++counters[base];
  return base + std::to_string(n);
}

void LogLine(const std::string& line) {
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr()) log->logMessage(line);
}

bool LoadTexture(const std::string& name, std::string& resolved) {
  resolved = name;
  size_t dot = name.rfind('.');
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
  if (dot == std::string::npos || !groups || !textures) return false;
  const std::string stem = name.substr(0, dot);
  static const char* const kExtensions[] = {".pvr", ".dds", ".tga", ".png"};
  for (const char* ext : kExtensions) {
    const std::string candidate = stem + ext;
    resolved = candidate;
    try {
      if (!groups->resourceExistsInAnyGroup(candidate)) continue;
      if (!textures->resourceExists(candidate)) {
        textures->load(candidate, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME,
                       Ogre::TEX_TYPE_2D, Ogre::MIP_UNLIMITED, 1.0f, Ogre::PF_UNKNOWN, false);
      }
      return true;
    } catch (const Ogre::Exception& e) {
      LogLine(FormatString("While loading %s:", candidate.c_str()));
      LogLine(FormatString("%s", e.getFullDescription().c_str()));
    }
  }
  resolved = name;
  return false;
}

}  // namespace fonts_detail
