// The viewer's log: OGRE's default log, written to a file, with a listener
// that keeps a time-stamped copy of everything logged in memory.
#pragma once

#include <OgreLog.h>
#include <OgreLogManager.h>

#include "Engine/util/Log.h"

#include <memory>
#include <string>

// One instance of T at a time, reachable through the class.
template <typename T>
class Singleton {
 public:
  Singleton() { s_Instance = static_cast<T*>(this); }
  virtual ~Singleton() {
    if (s_Instance == static_cast<T*>(this)) s_Instance = nullptr;
  }
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;
  static T* GetSingletonPtr() { return s_Instance; }

 private:
  static inline T* s_Instance = nullptr;
};

class OgreLogListener : public Singleton<OgreLogListener>, public Ogre::LogListener {
 public:
  OgreLogListener();
  ~OgreLogListener() override;

  void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool maskDebug,
                     const Ogre::String& logName, bool& skipThisMessage) override;

  const std::string& GetLogText() const { return m_LogText; }
  // Creates the log manager (replacing an earlier one of this listener) with
  // the default log at path, and listens to it.
  void OpenLog(const std::string& path);

 private:
  std::string m_LogText;
  std::unique_ptr<Ogre::LogManager> m_pLogManager;
};

// The one listener; installing a new one destroys the one it replaces.
extern std::unique_ptr<OgreLogListener> g_pOgreLogListener;

// Creates the listener and its log manager with the default log at path.
void OpenViewerLog(const std::string& path);
