// What the graphics device can do, in the terms the scene decides by:
// Direct3D feature levels and shader models, answered from the OpenGL
// version and the GLSL profiles of the render system (GL 4.0 and later
// count as feature level 11_0, GL 3.3 as 10_0, lower versions as 9_x; GLSL
// 330 counts as shader model 4).
#pragma once

namespace Ogre {
class RenderSystemCapabilities;
}  // namespace Ogre

enum FeatureLevel {
  FEATURE_LEVEL_9_1 = 0x9100,
  FEATURE_LEVEL_9_3 = 0x9300,
  FEATURE_LEVEL_10_0 = 0xa000,
  FEATURE_LEVEL_11_0 = 0xb000,
};

// The feature level of an OpenGL version.
FeatureLevel FeatureLevelForGL(int major, int minor);

// The feature level of the render system's device, from its capabilities.
FeatureLevel GetFeatureLevel(const Ogre::RenderSystemCapabilities* caps);

// True when the device runs vertex and pixel programs of shader model 4
// ("vs_4_0" and "ps_4_0", or GLSL 330).
bool SupportsShaderModel4(const Ogre::RenderSystemCapabilities* caps);
