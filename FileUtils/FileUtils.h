// Data files read through the engine's resource system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The file-system path of a resource that lies in a folder location (the
// folder, "/" and the name); the name itself for a resource in an archive, an
// unknown resource, or a name that is already an absolute path.
std::string ResolveResourcePath(const std::string& name);

// A whole resource read into memory, handed around as std::shared_ptr<TFile>.
// A resource that cannot be read gives an empty file (data null, size 0) and
// one log line; users test size or data before reading.
class TFile {
 public:
  explicit TFile(const std::string& name);
  ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  static std::shared_ptr<TFile> Create(const std::string& name);

  // Reads the resource into data and size; throws Ogre::FileNotFoundException
  // when the resource system is missing or the resource cannot be opened.
  void ReadFromResources(const std::string& name);

  uint8_t* data = nullptr;  // owned; null when nothing was read
  uint32_t size = 0;        // bytes in data
};
