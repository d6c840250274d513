// An OGRE root without a render system for the font tests, with its log in
// a temporary folder (nothing on the console) and every log line collected.
#pragma once

#include <OGRE/OgreDefaultHardwareBufferManager.h>
#include <OGRE/OgreLogManager.h>
#include <OGRE/OgreResourceGroupManager.h>
#include <OGRE/OgreRoot.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

// Keeps the text of every message the log passes on and ignores its level and flags; Contains
// needs a whole line to match, while CountWith counts the lines that hold a substring.
class LogCollector : public Ogre::LogListener {
 public:
  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                     bool&) override {
    lines.push_back(message);
  }
  bool Contains(const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  size_t CountWith(const std::string& part) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
  }
  std::vector<std::string> lines;
};

class HeadlessOgre {
 public:
  HeadlessOgre() {
    // The log manager, its default log and the listener exist before the root is made, so messages
    // the root writes while starting are collected too; the log writes ogre.log in the temporary
    // folder, with no debugger output.
    m_LogManager = std::make_unique<Ogre::LogManager>();
    Ogre::Log* log = m_LogManager->createLog(m_Dir / "ogre.log", true, false, false);
    log->addListener(&m_Log);
    m_Root = std::make_unique<Ogre::Root>("", "", "");
    m_Buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
  }
  // Tears down the root and the buffer manager before the log, and detaches the listener before
  // the log manager goes; m_Dir is declared first, so it is destroyed last, after the log file is
  // closed.
  ~HeadlessOgre() {
    m_Root.reset();
    m_Buffers.reset();
    m_LogManager->getDefaultLog()->removeListener(&m_Log);
    m_LogManager.reset();
  }

  // A folder location in the group "General", initialised.
  void AddFolder(const std::string& path) {
    // Each call adds the folder and initialises the group General again.
    auto& groups = Ogre::ResourceGroupManager::getSingleton();
    groups.addResourceLocation(path, "FileSystem", "General");
    groups.initialiseResourceGroup("General");
  }

  LogCollector& Log() { return m_Log; }
  const TempDir& Dir() const { return m_Dir; }

 private:
  TempDir m_Dir;
  LogCollector m_Log;
  std::unique_ptr<Ogre::LogManager> m_LogManager;
  std::unique_ptr<Ogre::Root> m_Root;
  std::unique_ptr<Ogre::DefaultHardwareBufferManager> m_Buffers;
};
