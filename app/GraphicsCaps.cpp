/*
 * Turns the driver version in the render system's capabilities into a feature level, and tests the
 * shader profiles for shader model 4. Null capabilities answer the lowest level and false.
 */
#include "app/GraphicsCaps.h"

#include <OgreRenderSystemCapabilities.h>

FeatureLevel FeatureLevelForGL(int major, int minor) {
  if (major >= 4) return FEATURE_LEVEL_11_0;
  // GL 3.2 reaches the next line and gets 9_3, while 3.3 gets 10_0.
  if (major == 3 && minor >= 3) return FEATURE_LEVEL_10_0;
  if (major == 3) return FEATURE_LEVEL_9_3;
  return FEATURE_LEVEL_9_1;
}

FeatureLevel GetFeatureLevel(const Ogre::RenderSystemCapabilities* caps) {
  if (!caps) return FEATURE_LEVEL_9_1;
  const Ogre::DriverVersion& v = caps->getDriverVersion();
  return FeatureLevelForGL(v.major, v.minor);
}

bool SupportsShaderModel4(const Ogre::RenderSystemCapabilities* caps) {
  if (!caps) return false;
  if (caps->isShaderProfileSupported("vs_4_0") && caps->isShaderProfileSupported("ps_4_0"))
    return true;
  return caps->isShaderProfileSupported("glsl330");
}
