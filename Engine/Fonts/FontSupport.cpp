#include "Engine/Fonts/FontSupport.h"

#include <OGRE/OgreLogManager.h>

#include <map>

namespace fonts_detail {

std::string MakeUniqueName(const std::string& base) {
  static std::map<std::string, unsigned> counters;
  unsigned n = ++counters[base];
  return base + std::to_string(n);
}

void LogLine(const std::string& line) {
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr()) log->logMessage(line);
}

}  // namespace fonts_detail
