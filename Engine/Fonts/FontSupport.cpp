/*
 * Sends a line to OGRE's log, or drops it when no log manager exists.
 */
#include "Engine/Fonts/FontSupport.h"

#include <OGRE/OgreLogManager.h>

namespace fonts_detail {

void LogLine(const std::string& line) {
  if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr()) log->logMessage(line);
}

}  // namespace fonts_detail
