/*
 * Looks up a named float constant in a GPU program's parameters, remembering its physical index
 * and size, then writes values there after clipping the count to fit and replacing non-finite
 * values with zero.
 */
#include "earth/EffectConstants.h"

#include <algorithm>
#include <cmath>

float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

CEffectConstantLocation FindEffectConstant(const Ogre::GpuProgramParametersSharedPtr& params,
                                           const std::string& name) {
  CEffectConstantLocation location;
  if (!params) return location;
  const Ogre::GpuConstantDefinition* definition = params->_findNamedConstantDefinition(name, false);
  if (!definition || !definition->isFloat()) return location;
  location.m_PhysicalIndex = definition->physicalIndex;
  // A non-array constant has arraySize 0 or 1 and counts once; an array of three four-float
  // elements gives 12.
  location.m_Size = definition->elementSize * std::max<size_t>(definition->arraySize, 1);
  return location;
}

void WriteEffectConstant(const Ogre::GpuProgramParametersSharedPtr& params,
                         const CEffectConstantLocation& location, const float* values,
                         size_t count) {
  if (!params || !location.IsValid() || !values) return;
  const size_t bufferSize = params->getFloatConstantList().size();
  if (location.m_PhysicalIndex >= bufferSize) return;
  // For example, index 10 in a 12-float buffer with count 4 writes only 2 floats.
  count = std::min({count, location.m_Size, bufferSize - location.m_PhysicalIndex});
  float finite[16];
  // Capped at 16, the size of the local copy.
  count = std::min<size_t>(count, 16);
  for (size_t i = 0; i < count; ++i) finite[i] = FiniteOrZero(values[i]);
  params->_writeRawConstants(location.m_PhysicalIndex, finite, count);
}
