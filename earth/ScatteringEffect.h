// The atmospheric scattering service: the constants of the scattering model
// computed from tuning values and written into the vertex programs of the
// registered materials, and the same model evaluated on the processor for
// the fog colours around the horizon.
#pragma once

#include <OgreColourValue.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreVector.h>

#include <memory>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"

class CSun;

class CScatteringEffect : public CTuningControlListener {
 public:
  CScatteringEffect(CSun* sun, TuningControl* tuning);
  ~CScatteringEffect() override;
  CScatteringEffect(const CScatteringEffect&) = delete;
  CScatteringEffect& operator=(const CScatteringEffect&) = delete;

  // Registers a material of the scene's objects (once) and writes the
  // objects block into it.
  void AddMaterial(Ogre::MaterialPtr material);
  // The same for the atmosphere's material and the atmosphere block.
  void AddAtmosphereMaterial(Ogre::MaterialPtr material);
  // Forgets a material of the objects list.
  void RemoveMaterial(Ogre::MaterialPtr material);
  // The relief's height factor; UpdateParameters puts it into effect.
  void SetHeightFactor(float factor);
  // Recomputes both blocks from the tuning values and writes them.
  void UpdateParameters();
  // The fog colours around the horizon for a camera at that position.
  void ComputeFogColors(const Ogre::Vector3& cameraPosition);
  const std::vector<Ogre::ColourValue>& GetFogColors() const;
  const Ogre::Vector3& GetStartVector() const;
  int GetFogSectorCount() const;

  // The rest of the state is the implementation's (see ScatteringEffect.cpp).
 private:
  struct State;
  struct MaterialBinding;

  // The fog integration tables of the reference ray; only once initialised.
  void PrecomputeFogIntegration();
  // Writes the objects block into every objects binding, then the atmosphere
  // block into every atmosphere binding.
  void WriteAllBindings();

  std::unique_ptr<State> m_pState;
};
