// The day/night lighting service: tuning-driven lighting values turned into
// shader constants and written into every registered material whenever a
// value changes.
#pragma once

#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>

#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"

class CLightingEffect : public CTuningControlListener {
 public:
  explicit CLightingEffect(TuningControl* tuning);
  ~CLightingEffect() override;
  CLightingEffect(const CLightingEffect&) = delete;
  CLightingEffect& operator=(const CLightingEffect&) = delete;

  // Registers a material (once) and writes the constants into it at once.
  void AddMaterial(Ogre::MaterialPtr material);
  // Forgets a registered material; nothing is written back.
  void RemoveMaterial(Ogre::MaterialPtr material);
  // Writes every constant into the programs of technique 0 of the material.
  void ApplyToMaterial(const Ogre::MaterialPtr& material);
  // Writes every constant that the parameters declare.
  void SetShaderParameters(const Ogre::GpuProgramParametersSharedPtr& params);

  // The text shade (r, g, b, strength) and the terminator values, for the
  // scene's own text shading.
  const float* GetTextShade() const { return m_TextShade; }
  float GetTerminatorOffset() const { return m_TerminatorOffset; }
  float GetTerminatorClarity() const { return m_TerminatorClarity; }

  const std::vector<Ogre::MaterialPtr>& GetMaterials() const { return m_Materials; }

 private:
  // Writes every constant into every registered material, in list order.
  void ApplyToAllMaterials();

  float m_LightColour[3] = {0.0f, 0.0f, 0.0f};
  float m_NightAmbientColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_FogNightAmbientColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_DayAmbientColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_AngleContortionColour[3] = {0.0f, 0.0f, 0.0f};
  float m_TextShade[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float m_TerminatorOffset = 0.0f;
  float m_TerminatorClarity = 1.0f;
  std::vector<Ogre::MaterialPtr> m_Materials;
};
