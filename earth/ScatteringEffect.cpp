/*
 * Feeds atmospheric scattering constants into Ogre materials and keeps a fog model precomputed for
 * sampling fog colours. The constructor seeds the tuning keys under "Atmosphere.Scattering." and
 * links them, so that a change updates the fog model (CScatteringFog) and, through
 * UpdateParameters, rebuilds two constant blocks: one for objects and one for the atmosphere.
 * Materials registered through AddMaterial or AddAtmosphereMaterial are bound once, which records
 * the constant locations per pass of technique 0. They are then rewritten with their list's block
 * whenever WriteAllBindings runs. ComputeFogColors samples the fog against the sun's direction,
 * and the getters hand out the result.
 */
#include "earth/ScatteringEffect.h"

#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <array>
#include <string>

#include "Engine/util/Log.h"
#include "earth/EffectConstants.h"
#include "earth/ScatteringModel.h"
#include "sky/Sun.h"

namespace {

// Keys are joined as prefix, then an optional set, then a name, e.g. "Atmosphere.Scattering." +
// "Objects." + "FogSectors"; kEarthRadius is linked without any prefix.
const std::string kPrefix = "Atmosphere.Scattering.";
const std::string kAtmosphereSet = "Atmosphere.";
const std::string kObjectsSet = "Objects.";
const std::string kWaveLengthR = "WaveLengths.r";
const std::string kWaveLengthG = "WaveLengths.g";
const std::string kWaveLengthB = "WaveLengths.b";
const std::string kKr = "Kr";
const std::string kKm = "Km";
const std::string kG = "G";
const std::string kESun = "ESun";
const std::string kInnerRadiusFactor = "InnerRadiusFactor";
const std::string kOuterRadiusFactor = "OuterRadiusFactor";
const std::string kScaleDepthRayleigh = "ScaleDepthRayleigh";
const std::string kScaleDepthMie = "ScaleDepthMie";
const std::string kRayleighScaleFuncFactor = "RayleighScaleFuncFactor";
const std::string kFogColorHeightFactor = "FogColorHeightFactor";
const std::string kFogSectors = "FogSectors";
const std::string kStartFadingHeight = "StartFadingHeight";
const std::string kNightFogReduceFactor = "NightFogReduceFactor";
const std::string kNightFogReduceLimit = "NightFogReduceLimit";
const std::string kEarthRadius = "EarthRadius";

}  // namespace

// One registered material: the material and, for each pass with a vertex program, its pass index
// and the constant slots, indexed like kScatteringConstantNames.
struct CScatteringEffect::MaterialBinding {
  struct PassLocations {
    unsigned short m_Pass = 0;
    std::array<CEffectConstantLocation, kScatteringConstantCount> m_Locations;
  };
  Ogre::MaterialPtr m_Material;
  std::vector<PassLocations> m_Passes;
};

// m_Initialised keeps PrecomputeFogIntegration from running until the constructor has added every
// link. m_HeightFactor scales only the shell above the surface, both for the fog's outer radius
// and for the blocks' settings.
struct CScatteringEffect::State {
  CSun* m_pSun = nullptr;
  bool m_Initialised = false;
  float m_EarthRadius = 0.0f;
  float m_HeightFactor = 1.0f;
  float m_NightFogReduceFactor = 0.0f;
  float m_NightFogReduceLimit = 0.0f;
  CScatteringFog m_Fog;
  CScatteringBlock m_ObjectsBlock;
  CScatteringBlock m_AtmosphereBlock;
  std::vector<MaterialBinding> m_Objects;
  std::vector<MaterialBinding> m_Atmosphere;
};

namespace {


// The constant locations of every pass of technique 0 that has a vertex
// program; a pass without one cannot take the constants and is left out.
template <typename BindingT>
BindingT BindMaterial(const Ogre::MaterialPtr& material, const char* signature) {
  BindingT binding;
  binding.m_Material = material;
  // A material without techniques keeps an empty pass list; WriteBlock returns early for it as
  // well.
  if (material->getNumTechniques() == 0) return binding;
  Ogre::Technique* technique = material->getTechnique(0);
  for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
    Ogre::Pass* pass = technique->getPass(i);
    if (!pass->hasVertexProgram()) {
      LogLine(std::string(signature) + ": pass " + std::to_string(i) + " of material \"" +
              material->getName() + "\" has no vertex program; it gets no scattering constants.");
      continue;
    }
    typename BindingT::PassLocations locations;
    locations.m_Pass = i;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    // Slot k is looked up by name k, so WriteBlock can pair slots and values by the same index
    // whatever order it writes them in.
    for (int k = 0; k < kScatteringConstantCount; ++k)
      locations.m_Locations[k] = FindEffectConstant(params, kScatteringConstantNames[k]);
    binding.m_Passes.push_back(locations);
  }
  return binding;
}

// Computes the constant values from the block once and writes them into every bound pass. The
// material is re-checked as it stands now, and a stored pass index past the current pass count
// ends the loop. BindMaterial stored the indices in ascending order, so every later index would be
// out of range too.
template <typename BindingT>
void WriteBlock(const BindingT& binding, const CScatteringBlock& block) {
  const Ogre::MaterialPtr& material = binding.m_Material;
  if (!material || material->getNumTechniques() == 0) return;
  Ogre::Technique* technique = material->getTechnique(0);
  const CScatteringConstants constants = GetScatteringConstants(block);
  for (const auto& passLocations : binding.m_Passes) {
    if (passLocations.m_Pass >= technique->getNumPasses()) break;
    Ogre::Pass* pass = technique->getPass(passLocations.m_Pass);
    if (!pass->hasVertexProgram()) continue;
    const Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
    for (int k : kScatteringWriteOrder)
      WriteEffectConstant(params, passLocations.m_Locations[k], constants[k].m_Values,
                          static_cast<size_t>(constants[k].m_Size));
  }
}

// Matches on the raw material pointer. The returned pointer points into the vector and is valid
// only until that vector grows or shrinks.
template <typename BindingT>
BindingT* FindBinding(std::vector<BindingT>& list, const Ogre::MaterialPtr& material) {
  for (BindingT& binding : list)
    if (binding.m_Material.get() == material.get()) return &binding;
  return nullptr;
}

}  // namespace

CScatteringEffect::CScatteringEffect(CSun* sun, TuningControl* tuning)
    : CTuningControlListener(tuning), m_pState(new State) {
  State& s = *m_pState;
  s.m_pSun = sun;

  // Keys with a default of their own, created before any link so that the
  // links read these values and not 0.
  GetParameter(kPrefix + kKr, 0.0025f);
  GetParameter(kPrefix + kKm, 0.001f);
  GetParameter(kPrefix + kG, -0.95f);
  GetParameter(kPrefix + kWaveLengthR, 0.65f);
  GetParameter(kPrefix + kWaveLengthG, 0.57f);
  GetParameter(kPrefix + kWaveLengthB, 0.475f);
  GetParameter(kPrefix + kESun, 30.0f);
  GetParameter(kPrefix + kScaleDepthRayleigh, 0.25f);
  GetParameter(kPrefix + kScaleDepthMie, 0.1f);
  GetParameter(kPrefix + kAtmosphereSet + kInnerRadiusFactor, 0.95f);
  GetParameter(kPrefix + kAtmosphereSet + kOuterRadiusFactor, 1.2f);
  GetParameter(kPrefix + kAtmosphereSet + kRayleighScaleFuncFactor, 0.5f);
  GetParameter(kPrefix + kAtmosphereSet + kStartFadingHeight, 0.9f);
  GetParameter(kPrefix + kObjectsSet + kInnerRadiusFactor, 1.0f);
  GetParameter(kPrefix + kObjectsSet + kOuterRadiusFactor, 1.2f);
  GetParameter(kPrefix + kObjectsSet + kFogColorHeightFactor, 1.01f);
  GetParameter(kPrefix + kObjectsSet + kFogSectors, 100.0f);
  GetParameter(kPrefix + kObjectsSet + kNightFogReduceFactor, 0.5f);
  GetParameter(kPrefix + kObjectsSet + kNightFogReduceLimit, 0.4f);

  // The radius is only stored here: the fog radii and both blocks take it up the next time the
  // fog-shape link or another rebuilding link runs.
  AddParameterLink(kEarthRadius, [this](float radius) {
    m_pState->m_EarthRadius = radius;
    m_pState->m_Fog.m_EarthRadius = radius;
  });
  // These three keys shape the blocks but not the fog model, so no precompute is needed, only a
  // rebuild.
  AddParameterLink(kPrefix + kObjectsSet + kInnerRadiusFactor,
                   kPrefix + kObjectsSet + kOuterRadiusFactor,
                   kPrefix + kAtmosphereSet + kStartFadingHeight,
                   [this](float, float, float) { UpdateParameters(); });
  AddParameterLink(kPrefix + kObjectsSet + kFogColorHeightFactor,
                   kPrefix + kObjectsSet + kFogSectors,
                   kPrefix + kAtmosphereSet + kInnerRadiusFactor,
                   kPrefix + kAtmosphereSet + kOuterRadiusFactor,
                   [this](float heightFactor, float sectors, float inner, float outer) {
                     State& st = *m_pState;
                     const float radius = st.m_EarthRadius;
                     st.m_Fog.m_FogColorHeightFactor = heightFactor;
                     st.m_Fog.m_Sectors = CScatteringFog::SectorCountFromValue(sectors);
                     st.m_Fog.m_InnerRadius = inner * radius;
                     // Only the height above the surface is scaled by m_HeightFactor. For example,
                     // outer 1.2, height factor 2 and radius 100 give (0.2 * 2 + 1) * 100 = 140,
                     // while the inner radius stays inner * radius.
                     st.m_Fog.m_OuterRadius = ((outer - 1.0f) * st.m_HeightFactor + 1.0f) * radius;
                     PrecomputeFogIntegration();
                     UpdateParameters();
                   });
  AddParameterLink(kPrefix + kScaleDepthRayleigh, kPrefix + kScaleDepthMie, kPrefix + kKr,
                   kPrefix + kKm, [this](float rayleigh, float mie, float kr, float km) {
                     CScatteringFog& fog = m_pState->m_Fog;
                     fog.m_ScaleDepthRayleigh = rayleigh;
                     fog.m_ScaleDepthMie = mie;
                     fog.m_Kr = kr;
                     fog.m_Km = km;
                     PrecomputeFogIntegration();
                     UpdateParameters();
                   });
  AddParameterLink(kPrefix + kWaveLengthR, kPrefix + kWaveLengthG, kPrefix + kWaveLengthB,
                   kPrefix + kESun, kPrefix + kG,
                   [this](float r, float g, float b, float eSun, float asymmetry) {
                     CScatteringFog& fog = m_pState->m_Fog;
                     fog.m_InvWaveLengths[0] = InverseFourthPower(r);
                     fog.m_InvWaveLengths[1] = InverseFourthPower(g);
                     fog.m_InvWaveLengths[2] = InverseFourthPower(b);
                     fog.m_ESun = eSun;
                     fog.m_G = asymmetry;
                     PrecomputeFogIntegration();
                     UpdateParameters();
                   });
  AddParameterLink(kPrefix + kAtmosphereSet + kRayleighScaleFuncFactor, [this](float exponent) {
    m_pState->m_Fog.m_RayleighExponent = exponent;
    PrecomputeFogIntegration();
    UpdateParameters();
  });
  // The night-fog values are patched into both stored blocks and written out without a rebuild.
  // They are also kept in the state so that UpdateParameters can carry them into freshly built
  // blocks.
  AddParameterLink(kPrefix + kObjectsSet + kNightFogReduceFactor,
                   kPrefix + kObjectsSet + kNightFogReduceLimit, [this](float factor, float limit) {
                     State& st = *m_pState;
                     st.m_NightFogReduceFactor = factor;
                     st.m_NightFogReduceLimit = limit;
                     for (CScatteringBlock* block : {&st.m_ObjectsBlock, &st.m_AtmosphereBlock}) {
                       block->m_NightFogReduceFactor = factor;
                       block->m_NightFogReduceLimit = limit;
                     }
                     WriteAllBindings();
                   });

  // Set only after every link is added; the single precompute that follows leaves the fog ready
  // whatever the links did while being added.
  s.m_Initialised = true;
  PrecomputeFogIntegration();
}

CScatteringEffect::~CScatteringEffect() {
  // The materials are only let go; nothing is written into them.
  m_pState->m_Objects.clear();
  m_pState->m_Atmosphere.clear();
}

// Adding a material already in the list reuses its binding, keeping the pass locations found the
// first time, and just rewrites the current objects block into it.
void CScatteringEffect::AddMaterial(Ogre::MaterialPtr material) {
  if (!material) return;
  State& s = *m_pState;
  MaterialBinding* binding = FindBinding(s.m_Objects, material);
  if (!binding) {
    s.m_Objects.push_back(BindMaterial<MaterialBinding>(material, __PRETTY_FUNCTION__));
    binding = &s.m_Objects.back();
  }
  WriteBlock(*binding, s.m_ObjectsBlock);
}

// Same as AddMaterial, but for the atmosphere list and block; a material can sit in both lists,
// each with its own binding.
void CScatteringEffect::AddAtmosphereMaterial(Ogre::MaterialPtr material) {
  if (!material) return;
  State& s = *m_pState;
  MaterialBinding* binding = FindBinding(s.m_Atmosphere, material);
  if (!binding) {
    s.m_Atmosphere.push_back(BindMaterial<MaterialBinding>(material, __PRETTY_FUNCTION__));
    binding = &s.m_Atmosphere.back();
  }
  WriteBlock(*binding, s.m_AtmosphereBlock);
}

// Only the objects list is searched, so a material added through AddAtmosphereMaterial stays
// bound. The constants already written into the material stay as they are. AddMaterial never adds
// a duplicate, so erasing the first match removes the material entirely.
void CScatteringEffect::RemoveMaterial(Ogre::MaterialPtr material) {
  std::vector<MaterialBinding>& list = m_pState->m_Objects;
  auto found = std::find_if(list.begin(), list.end(), [&material](const MaterialBinding& binding) {
    return binding.m_Material.get() == material.get();
  });
  if (found != list.end()) list.erase(found);
}

// Only stored. The blocks take it at the next UpdateParameters, and the fog's outer radius at the
// next run of the fog-shape link.
void CScatteringEffect::SetHeightFactor(float factor) { m_pState->m_HeightFactor = factor; }

// Builds both blocks from the current tuning values. They differ only in the inner and outer
// radius factors read from their own set; the start fading height comes from the atmosphere set
// for both.
void CScatteringEffect::UpdateParameters() {
  State& s = *m_pState;
  const float startFadingHeight = GetParameter(kPrefix + kAtmosphereSet + kStartFadingHeight, 0.0f);
  for (const std::string* set : {&kObjectsSet, &kAtmosphereSet}) {
    CScatteringSettings settings;
    settings.m_EarthRadius = s.m_EarthRadius;
    settings.m_HeightFactor = s.m_HeightFactor;
    settings.m_WaveLengths[0] = GetParameter(kPrefix + kWaveLengthR, 0.0f);
    settings.m_WaveLengths[1] = GetParameter(kPrefix + kWaveLengthG, 0.0f);
    settings.m_WaveLengths[2] = GetParameter(kPrefix + kWaveLengthB, 0.0f);
    settings.m_G = GetParameter(kPrefix + kG, 0.0f);
    settings.m_InnerRadiusFactor = GetParameter(kPrefix + *set + kInnerRadiusFactor, 0.0f);
    settings.m_OuterRadiusFactor = GetParameter(kPrefix + *set + kOuterRadiusFactor, 0.0f);
    settings.m_ScaleDepthMie = GetParameter(kPrefix + kScaleDepthMie, 0.0f);
    settings.m_Kr = GetParameter(kPrefix + kKr, 0.0f);
    settings.m_Km = GetParameter(kPrefix + kKm, 0.0f);
    settings.m_ESun = GetParameter(kPrefix + kESun, 0.0f);
    settings.m_ScaleDepthRayleigh = GetParameter(kPrefix + kScaleDepthRayleigh, 0.0f);
    settings.m_RayleighExponent =
        GetParameter(kPrefix + kAtmosphereSet + kRayleighScaleFuncFactor, 0.0f);
    settings.m_StartFadingHeight = startFadingHeight;

    CScatteringBlock block = BuildScatteringBlock(settings);
    // The night-fog values come from the state rather than the settings, so a rebuild keeps the
    // last values the night-fog link set.
    block.m_NightFogReduceFactor = s.m_NightFogReduceFactor;
    block.m_NightFogReduceLimit = s.m_NightFogReduceLimit;
    (set == &kObjectsSet ? s.m_ObjectsBlock : s.m_AtmosphereBlock) = block;
  }
  WriteAllBindings();
}

// Without a sun, the light direction falls back to world +Y.
void CScatteringEffect::ComputeFogColors(const Ogre::Vector3& cameraPosition) {
  const Ogre::Vector3 light =
      m_pState->m_pSun ? m_pState->m_pSun->GetDirection() : Ogre::Vector3::UNIT_Y;
  m_pState->m_Fog.ComputeColors(cameraPosition, light);
}

// Returned by reference, so the caller sees the colours of later ComputeFogColors calls without
// asking again.
const std::vector<Ogre::ColourValue>& CScatteringEffect::GetFogColors() const {
  return m_pState->m_Fog.m_Colors;
}

const Ogre::Vector3& CScatteringEffect::GetStartVector() const {
  return m_pState->m_Fog.m_StartVector;
}

// The count as converted by SectorCountFromValue in the fog-shape link, not the raw tuning value.
int CScatteringEffect::GetFogSectorCount() const { return m_pState->m_Fog.m_Sectors; }

// Skipped during construction; the constructor runs it once itself after the links are in place.
void CScatteringEffect::PrecomputeFogIntegration() {
  if (!m_pState->m_Initialised) return;
  m_pState->m_Fog.Precompute();
}

// Each list is written with its own block: objects with the objects block, atmosphere with the
// atmosphere block.
void CScatteringEffect::WriteAllBindings() {
  const State& s = *m_pState;
  for (const MaterialBinding& binding : s.m_Objects) WriteBlock(binding, s.m_ObjectsBlock);
  for (const MaterialBinding& binding : s.m_Atmosphere) WriteBlock(binding, s.m_AtmosphereBlock);
}
