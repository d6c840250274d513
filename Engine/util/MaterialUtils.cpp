/*
 * Copies material settings on top of OGRE's material manager. CloneMaterial replaces a named copy
 * and moves the earlier copy's settings over through CopyMaterialParameters, which pairs
 * techniques and passes by index, texture units by name across all passes, and GPU constants by
 * name through CopyGpuProgramParameters; entities drawing with that name are then rebound. The
 * remaining functions set single values: depth flags between materials, an alpha-reject threshold
 * as a shader constant, and lookups of a material's or entity's first pass.
 */
#include "Engine/util/MaterialUtils.h"
#include "Engine/util/Log.h"

#include <OgreEntity.h>
#include <OgreLogManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "shared/Format.h"

namespace {

// Any group (OGRE's "autodetect" group name).
const Ogre::String& kAnyGroup = Ogre::RGN_AUTODETECT;

// Values of GPU constants pass through this area on their way from one
// parameter set to the other: 4096 bytes, 32-byte aligned, made on first use
// and kept for the life of the process.
constexpr size_t kScratchBytes = 4096;

void* ScratchArea() {
  // Allocated on the first call and never freed; 4096 is a multiple of the 32-byte alignment, as
  // std::aligned_alloc requires of its size.
  static void* area = std::aligned_alloc(32, kScratchBytes);
  return area;
}

// Copies `count` values of type T from one parameter buffer to the other in
// pieces that fit the scratch area.
template <typename T, typename Read, typename Write>
void CopyThroughScratch(size_t fromIndex, size_t toIndex, size_t count, Read read, Write write) {
  T* scratch = static_cast<T*>(ScratchArea());
  // 1024 floats, 512 doubles or, with a 4-byte int, 1024 ints per piece; 2500 floats go over as
  // 1024, 1024 and 452.
  const size_t piece = kScratchBytes / sizeof(T);
  for (size_t done = 0; done < count; done += piece) {
    const size_t n = std::min(piece, count - done);
    std::memcpy(scratch, read(fromIndex + done), n * sizeof(T));
    write(toIndex + done, scratch, n);
  }
}

// The buffer of a parameter set in which a constant type is kept.
enum class ValueKind { Float, Double, Int };

ValueKind KindOf(const Ogre::GpuConstantDefinition& def) {
  if (def.isFloat()) return ValueKind::Float;
  if (def.isDouble()) return ValueKind::Double;
  // Everything neither float nor double, samplers included, is treated as integer.
  return ValueKind::Int;
}

// Values a parameter buffer of the kind holds from index on.
size_t Room(const Ogre::GpuProgramParameters& params, ValueKind kind, size_t index) {
  size_t size = 0;
  switch (kind) {
    case ValueKind::Float: size = params.getFloatConstantList().size(); break;
    case ValueKind::Double: size = params.getDoubleConstantList().size(); break;
    case ValueKind::Int: size = params.getIntConstantList().size(); break;
  }
  // Zero when the index lies at or past the end, e.g. size 16 and index 20 gives 0 instead of
  // wrapping around.
  return index < size ? size - index : 0;
}

// Pass state carried from the source's last pass to every destination pass.
struct PassState {
  // The defaults matter only for a technique with no source passes: they are then still applied to
  // every destination pass.
  Ogre::ColourValue ambient = Ogre::ColourValue(1, 1, 1, 1);
  Ogre::ColourValue diffuse = Ogre::ColourValue(1, 1, 1, 1);
  Ogre::ColourValue selfIllumination = Ogre::ColourValue(1, 1, 1, 1);
  Ogre::CullingMode culling = Ogre::CULL_ANTICLOCKWISE;
  bool lighting = true;
  Ogre::CompareFunction alphaRejectFunction = Ogre::CMPF_LESS_EQUAL;
  unsigned char alphaRejectValue = 0;
  bool depthCheck = true;
  bool depthWrite = true;

  void takeFrom(const Ogre::Pass* pass) {
    ambient = pass->getAmbient();
    diffuse = pass->getDiffuse();
    selfIllumination = pass->getSelfIllumination();
    culling = pass->getCullingMode();
    lighting = pass->getLightingEnabled();
    alphaRejectFunction = pass->getAlphaRejectFunction();
    alphaRejectValue = pass->getAlphaRejectValue();
    depthCheck = pass->getDepthCheckEnabled();
    depthWrite = pass->getDepthWriteEnabled();
  }

  void applyTo(Ogre::Pass* pass) const {
    pass->setAmbient(ambient);
    pass->setDiffuse(diffuse);
    pass->setSelfIllumination(selfIllumination);
    pass->setCullingMode(culling);
    pass->setLightingEnabled(lighting);
    pass->setAlphaRejectFunction(alphaRejectFunction);
    pass->setAlphaRejectValue(alphaRejectValue);
    pass->setDepthCheckEnabled(depthCheck);
    pass->setDepthWriteEnabled(depthWrite);
  }
};

void CopyTextureUnit(const Ogre::TextureUnitState* from, Ogre::TextureUnitState* to) {
  const unsigned int frames = from->getNumFrames();
  // None or one frame takes the plain path; two or more become an animated texture with the
  // source's duration. A single texture is always set as 2D, whatever the source unit's type.
  if (frames < 2) {
    // A unit without a texture (one that a component fills in later) stays
    // without one.
    if (frames == 0 || from->getTextureName().empty())
      to->setBlank();
    else
      to->setTextureName(from->getTextureName(), Ogre::TEX_TYPE_2D);
  } else {
    std::vector<Ogre::String> names;
    names.reserve(frames);
    for (unsigned int i = 0; i < frames; ++i) names.push_back(from->getFrameTextureName(i));
    to->setAnimatedTextureName(names, from->getAnimationDuration());
  }
  // Coordinate set, addressing, filtering and mipmap bias are copied in every case, a blank unit
  // included.
  to->setTextureCoordSet(from->getTextureCoordSet());
  to->setTextureAddressingMode(from->getTextureAddressingMode());
  to->setTextureFiltering(from->getTextureFiltering(Ogre::FT_MIN), from->getTextureFiltering(Ogre::FT_MAG),
                          from->getTextureFiltering(Ogre::FT_MIP));
  to->setTextureMipmapBias(from->getTextureMipmapBias());
}

}  // namespace

// Returns false, with a log line, only when the source is missing; a clone name that is already
// taken is replaced.
bool CloneMaterial(const std::string& source, const std::string& clone, const std::string& group) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr src = materials.getByName(source, kAnyGroup);
  if (!src) {
    LogLine(FormatString("FAILED to find cloned material: %s", source.c_str()));
    return false;
  }
  // The previous copy stays alive here until its settings have moved over.
  Ogre::MaterialPtr old = materials.getByName(clone, kAnyGroup);
  // Removal from the manager frees the name so that the clone below can take it.
  if (old) materials.remove(old);

  // A clone of the source under the new name, placed in the given group.
  Ogre::MaterialPtr copy = src->clone(clone, true, group);
  // Settings come from the replaced copy when there was one, so values set at run time on the
  // earlier copy carry over to the new one; otherwise from the source itself.
  CopyMaterialParameters(old ? old : src, copy);
  // Only entities of a copy replaced here draw with a material of this name:
  // a name new to the manager has none to rebind.
  if (old) ReapplyMaterialToEntities(clone);
  return true;
}

bool CloneMaterial(const std::string& source, const std::string& clone) {
  // The group defaults to "General".
  return CloneMaterial(source, clone, "General");
}

void CopyPassDepthSettings(const std::string& from, const std::string& to) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr source = materials.getByName(from, kAnyGroup);
  Ogre::MaterialPtr dest = materials.getByName(to, kAnyGroup);
  if (!source || !dest) return;
  // Techniques and passes pair by index; extra ones on either side are left as they are. Only the
  // two depth flags are copied.
  const size_t techniques = std::min(source->getNumTechniques(), dest->getNumTechniques());
  for (size_t t = 0; t < techniques; ++t) {
    const auto& sourcePasses = source->getTechnique(t)->getPasses();
    const auto& destPasses = dest->getTechnique(t)->getPasses();
    for (size_t i = 0; i < sourcePasses.size() && i < destPasses.size(); ++i) {
      destPasses[i]->setDepthCheckEnabled(sourcePasses[i]->getDepthCheckEnabled());
      destPasses[i]->setDepthWriteEnabled(sourcePasses[i]->getDepthWriteEnabled());
    }
  }
}

void CopyMaterialProperties(const std::string& from, const std::string& to) {
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  Ogre::MaterialPtr source = materials.getByName(from, kAnyGroup);
  Ogre::MaterialPtr dest = materials.getByName(to, kAnyGroup);
  // Each missing material is logged under its own name, and nothing is copied then.
  if (!source) {
    LogLine(FormatString("Failed to find material %s on clone properties", from.c_str()));
  } else if (!dest) {
    LogLine(FormatString("Failed to find material %s on clone properties", to.c_str()));
  } else {
    CopyMaterialParameters(source, dest);
  }
}

void CopyMaterialParameters(const Ogre::MaterialPtr& from, const Ogre::MaterialPtr& to) {
  const auto& sourceTechniques = from->getTechniques();
  const auto& destTechniques = to->getTechniques();
  // Techniques pair by index up to the shorter list; extra destination techniques keep their
  // settings.
  const size_t techniques = std::min(sourceTechniques.size(), destTechniques.size());

  for (size_t t = 0; t < techniques; ++t) {
    const Ogre::Technique* S = sourceTechniques[t];
    Ogre::Technique* D = destTechniques[t];
    // Texture-unit names already copied within this technique: the first source pass holding a
    // name wins over later ones.
    std::set<std::string> handled;
    PassState state;

    const auto& sourcePasses = S->getPasses();
    const auto& destPasses = D->getPasses();
    for (size_t i = 0; i < sourcePasses.size(); ++i) {
      const Ogre::Pass* sourcePass = sourcePasses[i];
      // Overwritten for each pass, so after the loop it holds the settings of the last source
      // pass.
      state.takeFrom(sourcePass);

      for (const Ogre::TextureUnitState* unit : sourcePass->getTextureUnitStates()) {
        const std::string& name = unit->getName();
        if (handled.count(name)) continue;
        // Every destination unit with that name, in any pass, receives the source unit's texture,
        // so one name can fill several units.
        for (Ogre::Pass* destPass : destPasses)
          for (Ogre::TextureUnitState* target : destPass->getTextureUnitStates())
            if (target->getName() == name) CopyTextureUnit(unit, target);
        handled.insert(name);
      }

      // GPU constants copy only between passes of equal index, and for each stage only when both
      // passes have a program there.
      if (i < destPasses.size()) {
        Ogre::Pass* destPass = destPasses[i];
        if (sourcePass->hasVertexProgram() && destPass->hasVertexProgram())
          CopyGpuProgramParameters(sourcePass->getVertexProgramParameters(),
                                   destPass->getVertexProgramParameters());
        if (sourcePass->hasFragmentProgram() && destPass->hasFragmentProgram())
          CopyGpuProgramParameters(sourcePass->getFragmentProgramParameters(),
                                   destPass->getFragmentProgramParameters());
      }
    }

    // Every destination pass gets the same state, including passes that have no source pass of
    // their index.
    for (Ogre::Pass* destPass : destPasses) state.applyTo(destPass);
  }
}

void CopyGpuProgramParameters(const Ogre::GpuProgramParametersSharedPtr& from,
                              const Ogre::GpuProgramParametersSharedPtr& to) {
  // Without named definitions on both sides there is nothing to match by name.
  if (!from || !to || !from->hasNamedParameters() || !to->hasNamedParameters()) return;
  const Ogre::GpuNamedConstants& fromNamed = from->getConstantDefinitions();
  const Ogre::GpuNamedConstants& toNamed = to->getConstantDefinitions();

  for (const auto& entry : fromNamed.map) {
    auto found = toNamed.map.find(entry.first);
    if (found == toNamed.map.end()) continue;
    const Ogre::GpuConstantDefinition& src = entry.second;
    const Ogre::GpuConstantDefinition& dst = found->second;
    // Values live in one buffer per kind; a constant that changed kind
    // between the two sets has nothing that could be copied.
    const ValueKind kind = KindOf(src);
    if (kind != KindOf(dst)) continue;
    const Ogre::GpuProgramParameters* in = from.get();
    Ogre::GpuProgramParameters* out = to.get();
    // Never more than either set defines for the name, nor than either
    // buffer holds behind the constant's place.
    size_t count = std::min(src.elementSize * src.arraySize, dst.elementSize * dst.arraySize);
    // For example a source array of 4 vec4 and a destination array of 2 vec4 copy 8 floats; if the
    // destination buffer ends 6 floats after its place, only 6.
    count = std::min(count, Room(*in, kind, src.physicalIndex));
    count = std::min(count, Room(*out, kind, dst.physicalIndex));
    // Nothing to copy, e.g. a constant whose place lies past the end of either buffer.
    if (count == 0) continue;

    switch (kind) {
      case ValueKind::Float:
        // Reads come from the source buffer at the source's index and writes go to the destination
        // at its own index, which can differ from the source's.
        CopyThroughScratch<float>(
            src.physicalIndex, dst.physicalIndex, count, [&](size_t i) { return in->getFloatPointer(i); },
            [&](size_t i, const float* v, size_t n) { out->_writeRawConstants(i, v, n); });
        break;
      case ValueKind::Double:
        CopyThroughScratch<double>(
            src.physicalIndex, dst.physicalIndex, count, [&](size_t i) { return in->getDoublePointer(i); },
            [&](size_t i, const double* v, size_t n) { out->_writeRawConstants(i, v, n); });
        break;
      case ValueKind::Int:
        CopyThroughScratch<int>(
            src.physicalIndex, dst.physicalIndex, count, [&](size_t i) { return in->getIntPointer(i); },
            [&](size_t i, const int* v, size_t n) { out->_writeRawConstants(i, v, n); });
        break;
    }
  }
}

void ReapplyMaterialToEntities(const std::string& name) {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root) return;
  for (const auto& manager : root->getSceneManagers()) {
    Ogre::SceneManager* sceneManager = manager.second;
    // Every entity of every scene manager; the static_cast relies on the "Entity" list holding
    // only entities.
    for (const auto& object : sceneManager->getMovableObjects("Entity")) {
      auto* entity = static_cast<Ogre::Entity*>(object.second);
      for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        Ogre::SubEntity* sub = entity->getSubEntity(i);
        // Setting the same name again makes the sub-entity look the material up anew and pick up
        // the copy now registered under it.
        if (sub->getMaterialName() == name) sub->setMaterialName(name, kAnyGroup);
      }
    }
  }
}

bool SetGpuParameterIfPresent(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name,
                              float value) {
  // Only float constants are set; a missing set, a set without named definitions, an absent name
  // or a non-float constant returns false and changes nothing.
  if (!params || !params->hasNamedParameters()) return false;
  const Ogre::GpuConstantDefinition* def = params->_findNamedConstantDefinition(name, false);
  if (!def || !def->isFloat()) return false;
  params->setNamedConstant(name, value);
  return true;
}

float AlphaRejectThreshold(const Ogre::Pass* pass) {
  // Maps the pass's reject test to one threshold in 0 to 1 terms; -1 for no pass.
  if (!pass) return -1.0f;
  const float value = static_cast<float>(pass->getAlphaRejectValue());
  switch (pass->getAlphaRejectFunction()) {
    case Ogre::CMPF_GREATER:
      // The 0 to 255 reject value scaled to 0 to 1: greater than 128 gives about 0.502.
      return value / 255.0f;
    case Ogre::CMPF_GREATER_EQUAL:
      // Half a step lower: greater-or-equal 128 gives 127.5 / 255, about 0.5, between the
      // thresholds of greater 127 and greater 128.
      return (value - 0.5f) / 255.0f;
    case Ogre::CMPF_ALWAYS_FAIL:
      // 2 lies above every alpha in 0 to 1.
      return 2.0f;
    default:
      // Less-equal, the default in PassState above, and every other function give -1, below every
      // alpha in 0 to 1.
      return -1.0f;
  }
}

void SetAlphaRejectConstant(Ogre::Pass* pass) {
  if (!pass || !pass->hasFragmentProgram()) return;
  // Written only when the fragment program declares a float "alphaReject"; otherwise nothing
  // changes.
  SetGpuParameterIfPresent(pass->getFragmentProgramParameters(), "alphaReject", AlphaRejectThreshold(pass));
}

Ogre::Pass* FirstPass(const Ogre::MaterialPtr& material) {
  // Null for a null material, for one without techniques, and for a first technique without
  // passes.
  if (!material || material->getNumTechniques() == 0) return nullptr;
  Ogre::Technique* technique = material->getTechnique(0);
  return technique->getNumPasses() > 0 ? technique->getPass(0) : nullptr;
}

Ogre::Pass* FirstPass(const Ogre::Entity* entity) {
  if (!entity || entity->getNumSubEntities() == 0) return nullptr;
  // Only the first sub-entity's material is consulted.
  return FirstPass(entity->getSubEntity(0)->getMaterial());
}

bool DeclaresConstant(const Ogre::GpuProgramParametersSharedPtr& params, const std::string& name) {
  // A constant of any kind counts, unlike in SetGpuParameterIfPresent, which needs a float.
  return params && params->_findNamedConstantDefinition(name) != nullptr;
}
