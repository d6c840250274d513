/*
 * Bridges the tool's Image and OGRE's image codecs. Loading reads the whole file into memory, lets
 * OGRE decode it by its lowercased extension, and converts the pixels into the requested 8-bit
 * layout. Saving copies the pixels into an OGRE image of the matching format and lets OGRE encode
 * them. FormatOf maps channel counts 1, 3 and 4 to OGRE formats and throws for any other.
 */
#include "content/globetex/ImageFiles.h"

#include <Ogre.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace globetex {

namespace {

Ogre::PixelFormat FormatOf(int channels) {
  switch (channels) {
    case 1:
      return Ogre::PF_L8;
    case 3:
      return Ogre::PF_BYTE_RGB;
    case 4:
      return Ogre::PF_BYTE_RGBA;
  }
  throw std::invalid_argument("unsupported channel count");
}

}  // namespace

Image LoadImageFile(const std::string& path, int channels) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string data = bytes.str();
  // The stream neither frees nor writes this buffer, so `data` must outlive the decode below.
  auto stream = std::make_shared<Ogre::MemoryDataStream>(const_cast<char*>(data.data()), data.size(), false, true);
  const size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  Ogre::StringUtil::toLowerCase(ext);
  Ogre::Image image;
  try {
    image.load(stream, ext);
  } catch (const Ogre::Exception& e) {
    throw std::runtime_error(path + ": " + e.getDescription());
  }
  Image out(static_cast<int>(image.getWidth()), static_cast<int>(image.getHeight()), channels);
  Ogre::PixelBox dst(image.getWidth(), image.getHeight(), 1, FormatOf(channels), out.data.data());
  // Converts whatever pixel format the codec produced into the requested channel layout.
  Ogre::PixelUtil::bulkPixelConversion(image.getPixelBox(), dst);
  return out;
}

void SaveImageFile(const Image& image, const std::string& path) {
  Ogre::Image out(FormatOf(image.channels), image.width, image.height);
  std::memcpy(out.getData(), image.data.data(), image.data.size());
  out.save(path);
}

}  // namespace globetex
