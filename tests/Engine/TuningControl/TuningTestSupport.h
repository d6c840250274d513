// Helpers of the tuning tests: an engine log whose lines the test reads, and
// a headless engine root with a folder of fixture files as its resources.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <OgreLog.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>

#include "support/TempDir.h"

// Owns the log manager while it lives; its default log writes no file and
// nothing to the console, and every line is kept for the test.
class LogCapture : public Ogre::LogListener {
 public:
  LogCapture() {
    m_pManager = new Ogre::LogManager();
    Ogre::Log* log = m_pManager->createLog("tuning-tests.log", true, false, true);
    log->addListener(this);
  }
  ~LogCapture() override { delete m_pManager; }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool,
                     const Ogre::String&, bool&) override {
    if (m_Recording) {
      m_Lines.push_back(message);
      m_Levels.push_back(level);
    }
  }

  // The lines logged since the last call.
  std::vector<std::string> Take() {
    std::vector<std::string> lines;
    lines.swap(m_Lines);
    m_Levels.clear();
    return lines;
  }
  const std::vector<Ogre::LogMessageLevel>& Levels() const { return m_Levels; }
  void SetRecording(bool recording) { m_Recording = recording; }

 private:
  Ogre::LogManager* m_pManager;
  bool m_Recording = true;
  std::vector<std::string> m_Lines;
  std::vector<Ogre::LogMessageLevel> m_Levels;
};

// A headless engine root (no render system) whose "General" group reads the
// given files from a temporary folder.
using Files = std::map<std::string, std::string>;

class HeadlessResources {
 public:
  explicit HeadlessResources(const std::map<std::string, std::string>& files) {
    for (const auto& file : files) {
      std::ofstream out(m_Dir / file.first, std::ios::binary);
      out << file.second;
    }
    m_Log.SetRecording(false);
    m_pRoot = new Ogre::Root("", "", "");
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(m_Dir.path(), "FileSystem",
                                                                   "General");
    Ogre::ResourceGroupManager::getSingleton().initialiseAllResourceGroups();
    m_Log.SetRecording(true);
  }
  ~HeadlessResources() {
    m_Log.SetRecording(false);
    delete m_pRoot;
  }
  HeadlessResources(const HeadlessResources&) = delete;
  HeadlessResources& operator=(const HeadlessResources&) = delete;

  LogCapture& Log() { return m_Log; }
  const TempDir& Dir() const { return m_Dir; }

 private:
  LogCapture m_Log;  // made first, so the root uses it
  TempDir m_Dir;
  Ogre::Root* m_pRoot = nullptr;
};
