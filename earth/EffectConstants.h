// Float shader constants written by the lighting and scattering services:
// found by name where the program declares them, written with every value
// made finite and never past the constant's own size.
#pragma once

#include <OgreGpuProgramParams.h>

#include <cstddef>
#include <string>

// Where a float constant lives in one parameter set; size 0 when the program
// does not declare it (or declares it with a type that is not float).
struct CEffectConstantLocation {
  size_t m_PhysicalIndex = 0;
  size_t m_Size = 0;
  bool IsValid() const { return m_Size > 0; }
};

// Looks a constant up by name without failing on a missing name.
CEffectConstantLocation FindEffectConstant(const Ogre::GpuProgramParametersSharedPtr& params,
                                           const std::string& name);

// Writes up to count floats at the location; values that are not finite are
// written as 0. Does nothing for an invalid location or one that lies outside
// the parameter set's buffer (a program rebuilt since the look-up).
void WriteEffectConstant(const Ogre::GpuProgramParametersSharedPtr& params,
                         const CEffectConstantLocation& location, const float* values,
                         size_t count);

// The value itself when finite, else 0.
float FiniteOrZero(float value);
