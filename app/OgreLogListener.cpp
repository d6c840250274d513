#include "app/OgreLogListener.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

std::unique_ptr<OgreLogListener> g_pOgreLogListener;

OgreLogListener::OgreLogListener() = default;

OgreLogListener::~OgreLogListener() {
  if (m_pLogManager) {
    if (Ogre::Log* log = m_pLogManager->getDefaultLog()) log->removeListener(this);
  }
  m_pLogManager.reset();
}

void OgreLogListener::OpenLog(const std::string& path) {
  // OGRE's log drops its file without a word when it cannot open it; the
  // user learns it here, once, and the run goes on with the copy in memory.
  if (FILE* probe = fopen(path.c_str(), "a")) {
    fclose(probe);
  } else {
    const int error = errno;
    fprintf(stderr, "Cannot write the log file \"%s\": %s; the run goes on without it.\n",
            path.c_str(), strerror(error));
  }
  m_pLogManager.reset();
  m_pLogManager = std::make_unique<Ogre::LogManager>();
  // The log goes to its file (and to this listener); nothing is echoed to
  // the terminal, where a debugger's output window would be elsewhere.
  Ogre::Log* log = m_pLogManager->createLog(path, true, false, false);
  log->addListener(this);
}

void OgreLogListener::messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool,
                                    const Ogre::String&, bool&) {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char stamp[16];
  snprintf(stamp, sizeof stamp, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  m_LogText += stamp;
  m_LogText += ": ";
  m_LogText += message;
  m_LogText += "\n";
}

void OpenViewerLog(const std::string& path) {
  g_pOgreLogListener.reset();
  g_pOgreLogListener = std::make_unique<OgreLogListener>();
  g_pOgreLogListener->OpenLog(path);
}

