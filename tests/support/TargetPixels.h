// The pixels of a render target as the engine reads them back: row by row
// from the top, as colours.
#pragma once

#include <OgreColourValue.h>
#include <OgrePixelFormat.h>
#include <OgreRenderTarget.h>

#include <vector>

inline std::vector<Ogre::ColourValue> ReadTargetPixels(Ogre::RenderTarget* target) {
  const unsigned w = target->getWidth(), h = target->getHeight();
  std::vector<Ogre::uint8> bytes(static_cast<size_t>(w) * h * 4);
  Ogre::PixelBox box(w, h, 1, Ogre::PF_BYTE_RGBA, bytes.data());
  target->copyContentsToMemory(box, box);
  std::vector<Ogre::ColourValue> pixels;
  pixels.reserve(static_cast<size_t>(w) * h);
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) pixels.push_back(box.getColourAt(x, y, 0));
  return pixels;
}
