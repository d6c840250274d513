/*
 * Makes the engine's log manager, then a Root without config, plug-in or log files, and loads the
 * STBI codec plug-in; the destructor deletes both in reverse order.
 */
#include "content/scenetool/CodecRoot.h"

#include <Ogre.h>

namespace scenetool {

CodecRoot::CodecRoot(const std::string& logName, const std::string& pluginDir) {
  m_pLog = new Ogre::LogManager();
  m_pLog->createLog(logName, true, false, true);
  m_pRoot = new Ogre::Root("", "", "");
  m_pRoot->loadPlugin(pluginDir + "/Codec_STBI");
}

CodecRoot::~CodecRoot() {
  delete m_pRoot;
  delete m_pLog;
}

}  // namespace scenetool
