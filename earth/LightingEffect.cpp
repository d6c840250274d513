/*
 * Turns tuning values into lighting shader constants and keeps every registered material up to
 * date with them. The constructor creates each key with its default, then links groups of keys to
 * callbacks that copy the values into member arrays and rewrite all registered materials.
 * AddMaterial writes into a material as soon as it is registered, so one added late still gets the
 * current values. Each write covers technique 0, visiting each pass's vertex and fragment
 * programs, and looks constants up by name, so a program that does not declare a constant is
 * simply skipped.
 */
#include "earth/LightingEffect.h"

#include <OgrePass.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "earth/EffectConstants.h"

namespace {

const std::string kPrefix = "Atmosphere.Lighting.";
const std::string kLightColor = "LightColor.";
const std::string kNightAmbientColor = "NightAmbientColor.";
const std::string kFogNightAmbientColor = "FogNightAmbientColor.";
const std::string kDayAmbientColor = "DayAmbientColor.";
const std::string kAngleContortion = "Atmosphere.FakeScattering.AngleContortionAtmosphere";
const std::string kTerminatorOffset = "TerminatorOffset";
const std::string kTerminatorClarity = "TerminatorClarity";
const std::string kTextShadeColor = "TextShadeColor.";
const std::string kTextShadeStrength = "TextShadeStrength";
const std::string kA = "a", kR = "r", kG = "g", kB = "b";

constexpr float kPi = 3.14159265358979323846f;

}  // namespace

CLightingEffect::CLightingEffect(TuningControl* tuning) : CTuningControlListener(tuning) {
  // Keys with a default of their own; the alpha channels and the text shade
  // colour are created by their links (0 when no tuning file sets them).
  GetParameter(kPrefix + kLightColor + kR, 5.4f);
  GetParameter(kPrefix + kLightColor + kG, 2.2f);
  GetParameter(kPrefix + kLightColor + kB, 2.5f);
  GetParameter(kPrefix + kFogNightAmbientColor + kR, 0.0f);
  GetParameter(kPrefix + kFogNightAmbientColor + kG, 0.0f);
  GetParameter(kPrefix + kFogNightAmbientColor + kB, 0.0f);
  GetParameter(kPrefix + kNightAmbientColor + kR, 0.2f);
  GetParameter(kPrefix + kNightAmbientColor + kG, 0.5f);
  GetParameter(kPrefix + kNightAmbientColor + kB, 0.9f);
  GetParameter(kPrefix + kDayAmbientColor + kR, 0.9f);
  GetParameter(kPrefix + kDayAmbientColor + kG, 0.9f);
  GetParameter(kPrefix + kDayAmbientColor + kB, 0.9f);
  GetParameter(kPrefix + kTerminatorOffset, 0.0f);
  GetParameter(kPrefix + kTerminatorClarity, 1.0f);
  GetParameter(kAngleContortion, 45.0f);
  GetParameter(kPrefix + kTextShadeStrength, 0.3f);

  // Every callback updates its members first and only then rewrites the materials. With no
  // material registered yet, only the members change.
  AddParameterLink(kPrefix + kLightColor + kR, kPrefix + kLightColor + kG,
                   kPrefix + kLightColor + kB, [this](float r, float g, float b) {
                     m_LightColour[0] = r;
                     m_LightColour[1] = g;
                     m_LightColour[2] = b;
                     ApplyToAllMaterials();
                   });
  AddParameterLink(kPrefix + kFogNightAmbientColor + kR, kPrefix + kFogNightAmbientColor + kG,
                   kPrefix + kFogNightAmbientColor + kB, [this](float r, float g, float b) {
                     m_FogNightAmbientColour[0] = r;
                     m_FogNightAmbientColour[1] = g;
                     m_FogNightAmbientColour[2] = b;
                     // Only three channels are linked here, so alpha is pinned to 1, matching the
                     // member's initial value.
                     m_FogNightAmbientColour[3] = 1.0f;
                     ApplyToAllMaterials();
                   });
  AddParameterLink(kPrefix + kNightAmbientColor + kR, kPrefix + kNightAmbientColor + kG,
                   kPrefix + kNightAmbientColor + kB, kPrefix + kNightAmbientColor + kA,
                   [this](float r, float g, float b, float a) {
                     m_NightAmbientColour[0] = r;
                     m_NightAmbientColour[1] = g;
                     m_NightAmbientColour[2] = b;
                     m_NightAmbientColour[3] = a;
                     ApplyToAllMaterials();
                   });
  AddParameterLink(kPrefix + kDayAmbientColor + kR, kPrefix + kDayAmbientColor + kG,
                   kPrefix + kDayAmbientColor + kB, kPrefix + kDayAmbientColor + kA,
                   [this](float r, float g, float b, float a) {
                     m_DayAmbientColour[0] = r;
                     m_DayAmbientColour[1] = g;
                     m_DayAmbientColour[2] = b;
                     m_DayAmbientColour[3] = a;
                     ApplyToAllMaterials();
                   });
  AddParameterLink(kAngleContortion, [this](float degrees) {
    // A value that is not a number counts as 0 degrees.
    const float clamped = std::isnan(degrees) ? 0.0f : std::min(std::max(degrees, 0.0f), 90.0f);
    const float radians = clamped * kPi / 180.0f;
    m_AngleContortionColour[0] = std::sin(radians);
    m_AngleContortionColour[1] = std::cos(radians);
    m_AngleContortionColour[2] = 1.0f - std::cos(radians);
    ApplyToAllMaterials();
  });
  AddParameterLink(kPrefix + kTerminatorOffset, kPrefix + kTerminatorClarity,
                   [this](float offset, float clarity) {
                     m_TerminatorOffset = offset;
                     m_TerminatorClarity = clarity;
                     ApplyToAllMaterials();
                   });
  // SetShaderParameters writes no text shade constant. These four values reach the scene only
  // through GetTextShade.
  AddParameterLink(kPrefix + kTextShadeColor + kR, kPrefix + kTextShadeColor + kG,
                   kPrefix + kTextShadeColor + kB, kPrefix + kTextShadeStrength,
                   [this](float r, float g, float b, float strength) {
                     m_TextShade[0] = r;
                     m_TextShade[1] = g;
                     m_TextShade[2] = b;
                     m_TextShade[3] = strength;
                     ApplyToAllMaterials();
                   });
}

CLightingEffect::~CLightingEffect() {
  // The materials are only let go; nothing is written back into them.
  m_Materials.clear();
}

void CLightingEffect::AddMaterial(Ogre::MaterialPtr material) {
  // A null material is ignored, so m_Materials never holds a null pointer.
  if (!material) return;
  // Duplicates are found by pointer identity; a second add neither re-registers nor rewrites the
  // constants.
  for (const Ogre::MaterialPtr& registered : m_Materials)
    if (registered.get() == material.get()) return;
  m_Materials.push_back(material);
  ApplyToMaterial(material);
}

void CLightingEffect::RemoveMaterial(Ogre::MaterialPtr material) {
  // Only the first match is erased, which is enough because AddMaterial keeps entries unique. A
  // null argument matches nothing, since no null is ever stored.
  auto found = std::find_if(
      m_Materials.begin(), m_Materials.end(),
      [&material](const Ogre::MaterialPtr& registered) { return registered.get() == material.get(); });
  if (found != m_Materials.end()) m_Materials.erase(found);
}

void CLightingEffect::ApplyToMaterial(const Ogre::MaterialPtr& material) {
  // Techniques after the first are never written.
  if (!material || material->getNumTechniques() == 0) return;
  Ogre::Technique* technique = material->getTechnique(0);
  for (unsigned short i = 0; i < technique->getNumPasses(); ++i) {
    Ogre::Pass* pass = technique->getPass(i);
    if (pass->hasVertexProgram()) SetShaderParameters(pass->getVertexProgramParameters());
    if (pass->hasFragmentProgram()) SetShaderParameters(pass->getFragmentProgramParameters());
  }
}

void CLightingEffect::SetShaderParameters(const Ogre::GpuProgramParametersSharedPtr& params) {
  if (!params) return;
  // The look-up is repeated on every write rather than cached, so each write uses the parameter
  // set's current layout. A constant declared smaller than count receives only as many floats as
  // it holds.
  auto write = [&params](const char* name, const float* values, size_t count) {
    WriteEffectConstant(params, FindEffectConstant(params, name), values, count);
  };
  write("v3LightCol", m_LightColour, 3);
  write("v4FogNightAmbientColor", m_FogNightAmbientColour, 4);
  write("v4AmbientColor", m_NightAmbientColour, 4);
  write("v4DayAmbientColor", m_DayAmbientColour, 4);
  write("v3AngleContortionColor", m_AngleContortionColour, 3);
  write("fTerminatorOffset", &m_TerminatorOffset, 1);
  write("fTerminatorClarity", &m_TerminatorClarity, 1);
}

void CLightingEffect::ApplyToAllMaterials() {
  // Materials are visited in registration order; one without techniques is passed over.
  for (const Ogre::MaterialPtr& material : m_Materials) ApplyToMaterial(material);
}
