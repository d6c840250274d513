// The program's log lines: OGRE's log at normal level, written only while a
// log manager exists.
#pragma once

#include <OgreLogManager.h>

#include <string>

inline void LogLine(const std::string& text) {
  if (Ogre::LogManager* manager = Ogre::LogManager::getSingletonPtr())
    manager->logMessage(text, Ogre::LML_NORMAL, false);
}
