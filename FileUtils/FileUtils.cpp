/*
 * Finds resources through the engine's resource groups: ResolveResourcePath maps a name to a file
 * path when a filesystem archive holds it, and TFile reads a resource's bytes into a buffer it
 * owns.
 */
#include "FileUtils/FileUtils.h"

#include <OgreArchive.h>
#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>

#include "shared/Format.h"

// Names starting with '/' pass through. "a.png" in the archive "/data/tex" gives
// "/data/tex/a.png"; unknown names and those held only by other archive types come back unchanged.
std::string ResolveResourcePath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!groups || !groups->resourceExistsInAnyGroup(name)) return name;

  const Ogre::String& group = groups->findGroupContainingResource(name);
  Ogre::FileInfoListPtr entries = groups->findResourceFileInfo(group, name);
  for (const Ogre::FileInfo& entry : *entries) {
    if (entry.archive && entry.archive->getType() == "FileSystem")
      return entry.archive->getName() + "/" + name;
  }
  return name;
}

// Failures are logged, not thrown, so callers learn of them only through data and size.
TFile::TFile(const std::string& name) {
  try {
    ReadFromResources(name);
  } catch (const std::exception& e) {
    if (Ogre::LogManager* log = Ogre::LogManager::getSingletonPtr())
      log->logMessage(FormatString("%s", e.what()), Ogre::LML_NORMAL);
  }
}

TFile::~TFile() { delete[] data; }

std::shared_ptr<TFile> TFile::Create(const std::string& name) { return std::make_shared<TFile>(name); }

void TFile::ReadFromResources(const std::string& name) {
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!groups)
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                "TFile::ReadFromResources");

  Ogre::DataStreamPtr stream;
  try {
    const Ogre::String& group = groups->findGroupContainingResource(name);
    stream = groups->openResource(name, group);
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, e.getFullDescription(), "TFile::ReadFromResources");
  }

  // The old buffer is freed only once the stream is open. A stream reporting 100 bytes whose read
  // returns 60 gives size 60; a result of 0 bytes leaves data null.
  const size_t expected = stream->size();
  uint8_t* bytes = expected ? new uint8_t[expected] : nullptr;
  const size_t got = expected ? stream->read(bytes, expected) : 0;
  delete[] data;
  data = bytes;
  // A stream that ends early leaves no unread bytes behind the data.
  size = static_cast<uint32_t>(got);
  if (size == 0) {
    delete[] data;
    data = nullptr;
  }
}
