// Material copies of the scene components.
//
// Components never draw with the shared base materials: each clones its own
// copy under a name of its own and changes the copy's shader constants and
// textures at run time. Cloning again under the same name keeps what was set
// on the previous copy and rebinds the entities that use the name.
#pragma once

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>

#include <string>

// Makes the material `clone` a copy of `source` in `group`. A material that
// already carries the clone's name gives its constants, texture units and
// pass state to the new copy, and every entity that used it draws with the
// new copy. False (and a log line) when the source does not exist.
bool CloneMaterial(const std::string& source, const std::string& clone, const std::string& group);
bool CloneMaterial(const std::string& source, const std::string& clone);

// Gives each pass of the material `to` the depth test and depth writing of
// the pass at the same place in the material `from` (both looked up by
// name). A copy gives every pass the state of the source's last pass: a
// material whose passes differ there (glyphs that test no depth, a mark that
// writes it) keeps them through this after it was cloned.
void CopyPassDepthSettings(const std::string& from, const std::string& to);

// Copies pass state, texture units (matched by name) and GPU constants of
// the material `from` onto the material `to`; both are looked up by name.
void CopyMaterialProperties(const std::string& from, const std::string& to);

// The same on two material objects.
void CopyMaterialParameters(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to);

// Copies the values of every named constant that both sets define. Values
// are copied up to the smaller of the two sizes; a constant whose kind
// (float, double, integer) differs between the sets is left alone.
void CopyGpuProgramParameters(const Ogre::GpuProgramParametersSharedPtr& from,
                              const Ogre::GpuProgramParametersSharedPtr& to);

// Every sub-entity of every scene manager whose material is `name` takes the
// material of that name again.
void ReapplyMaterialToEntities(const std::string& name);

// Sets the float constant `name` when the parameters exist and their program
// declares it (GLSL drops uniforms that the program does not use); true when
// it was set, false (and nothing changed) otherwise.
bool SetGpuParameterIfPresent(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name,
                              float value);

namespace Ogre {
class Entity;
class Pass;
}

// The first pass of the material's first technique; null when the
// material, its technique or its pass is missing.
Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material);
// The same for the material of the entity's first sub-entity.
Ogre::Pass* FirstPass(const Ogre::Entity* entity);

// True when the parameters exist and their program declares the constant.
bool DeclaresConstant(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name);

// Sets the constant in each of the pass's vertex, fragment and geometry
// programs that declares it; nothing for a null pass.
template <typename T>
void SetPassConstant(Ogre::Pass* pass, const std::string& name, const T& value);

// The pass's alpha rejection as a threshold for programs that drop a
// fragment when its alpha is not above it: the value / 255 for "greater",
// just below it for "greater or equal", 2 for "always fail" and -1 for every
// other function (nothing is dropped).
float AlphaRejectThreshold(const Ogre::Pass* pass);
// Writes that threshold as "alphaReject" into the pass's fragment program
// when the program declares it.
void SetAlphaRejectConstant(Ogre::Pass* pass);

#include <OgrePass.h>

template <typename T>
void SetPassConstant(Ogre::Pass* pass, const std::string& name, const T& value) {
  if (!pass) return;
  if (pass->hasVertexProgram() && DeclaresConstant(pass->getVertexProgramParameters(), name))
    pass->getVertexProgramParameters()->setNamedConstant(name, value);
  if (pass->hasFragmentProgram() && DeclaresConstant(pass->getFragmentProgramParameters(), name))
    pass->getFragmentProgramParameters()->setNamedConstant(name, value);
  if (pass->hasGeometryProgram() && DeclaresConstant(pass->getGeometryProgramParameters(), name))
    pass->getGeometryProgramParameters()->setNamedConstant(name, value);
}
