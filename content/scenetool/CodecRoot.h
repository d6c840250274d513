// An OGRE root without a render system, for the image codecs of the content
// tools (the plug-in for PNG and JPEG; DDS is built in). One at a time in a
// process.
#pragma once

#include <string>

namespace Ogre {
class LogManager;
class Root;
}  // namespace Ogre

namespace scenetool {

class CodecRoot {
 public:
  // logName: the file the engine's log goes to (written only when asked).
  CodecRoot(const std::string& logName, const std::string& pluginDir);
  ~CodecRoot();
  CodecRoot(const CodecRoot&) = delete;
  CodecRoot& operator=(const CodecRoot&) = delete;

 private:
  Ogre::LogManager* m_pLog = nullptr;
  Ogre::Root* m_pRoot = nullptr;
};

}  // namespace scenetool
