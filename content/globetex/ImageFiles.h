// Reading and writing image files through OGRE's codecs, for the texture
// tool and its tests.
#pragma once

#include <string>

#include "content/globetex/GlobeImage.h"

namespace Ogre {
class LogManager;
class Root;
}  // namespace Ogre

namespace globetex {

// Decodes an image file into `channels` 8-bit channels (1 grey, 3 RGB);
// throws std::runtime_error when it cannot.
Image LoadImageFile(const std::string& path, int channels);

// Saves an image in the format its extension names (PNG for a person to
// look at).
void SaveImageFile(const Image& image, const std::string& path);

}  // namespace globetex
