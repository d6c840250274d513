// The material variants of the scene objects, one for each way the globe can
// be lit.
//
// From the material an object has when it is registered (its initial
// material) the manager derives a scattering variant (name + "_Scattering"),
// a simple day/night variant ("_DayNightSimple"), a night-light form of each
// ("_ScatteringNightLight", "_DayNightSimpleNightLight") with a lights
// texture on the night side, and a relief height-reduction variant
// ("_HeightReduce"). The variants are clones of base materials chosen by the
// kind of the initial material (the name of its technique 0), with the
// initial material's textures and GPU constants copied over, made in the
// initial material's resource group. The manager registers the variants with
// the lighting and scattering effects, writes the night-light, night-fog and
// relief constants into them and switches every object to the variant of the
// current lighting mode (1 plain, 2 day/night, 3 scattering).
//
// Objects are entities with exactly one sub-entity, and simple renderables
// that their owners have put into the scene manager's object lists
// (Ogre::SceneManager::injectMovableObject): OGRE lists no others.
#pragma once

#include <OgreGpuProgram.h>
#include <OgreGpuProgramParams.h>
#include <OgreMaterial.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/TuningControl/TuningControlListener.h"

namespace Ogre {
class SceneManager;
}
class CLightingEffect;
class CScatteringEffect;

class CEarthMaterialManager : public Ogre::Singleton<CEarthMaterialManager>, public CTuningControlListener {
 public:
  // Object name -> material, in name order.
  using MaterialMap = std::map<std::string, Ogre::MaterialPtr>;

  // Sets the singleton, gives "HeightReductionFactor" (0.3), the two night
  // fog keys (0.5, 0.4) and "Atmosphere.NightLight.BorderlinePower" (1.0)
  // their defaults when the tuning tree lacks them, and links the relief,
  // night-fog and night-light keys to the constant updates. Lighting mode 1,
  // night lights on, height reduction off.
  CEarthMaterialManager(Ogre::SceneManager* sceneManager, TuningControl* tuning,
                        CScatteringEffect* scattering, CLightingEffect* lighting);
  // Releases the maps and clears the singleton; nothing is unregistered from
  // the effects.
  ~CEarthMaterialManager() override;
  CEarthMaterialManager(const CEarthMaterialManager&) = delete;
  CEarthMaterialManager& operator=(const CEarthMaterialManager&) = delete;

  // The objects whose names the regular expression (ECMAScript, whole name)
  // matches: entities with exactly one sub-entity, then simple renderables
  // of names not taken yet, each with its current material. An expression
  // that does not compile is logged and matches nothing.
  MaterialMap CollectObjectMaterials(const std::string& pattern) const;

  // Make the variants of one family for the matching objects that have none
  // yet, and register the objects' initial materials.
  void CreateScatteringMaterials(const std::string& pattern);
  void CreateDayNightSimpleMaterials(const std::string& pattern);
  void CreateHeightReduceMaterials(const std::string& pattern);

  // Gives every registered object the material of the current lighting
  // mode; objects that have left the scene are logged and forgotten.
  void ApplyMaterialSet();

  // Unregisters the matching objects' materials from the effects, removes
  // them from OGRE's material manager and forgets the objects.
  void RemoveObjects(const std::string& pattern);
  // Forgets the objects that are no longer in the scene; their materials
  // are unregistered from the effects but stay in OGRE's material manager.
  void RemoveMissingObjects();

  // The object's initial, scattering, height-reduce, day/night, scattering
  // night-light and day/night night-light materials, each where present.
  std::vector<Ogre::MaterialPtr> GetObjectMaterials(const std::string& objectName) const;

  // Materials whose objects get the dedicated night-light bases.
  void AddNightLightMaterial(const std::string& materialName);
  // Objects that keep the plain variant of the mode under height reduction.
  void AddNoNightLightObject(const std::string& objectName);

  // Plain accessors: nothing is re-applied until ApplyMaterialSet (and
  // UpdateHeightParameters for the relief).
  void SetLightingMode(int mode) { m_LightingMode = mode; }
  int GetLightingMode() const { return m_LightingMode; }
  void SetHeightReductionEnabled(bool enabled) { m_HeightReductionEnabled = enabled; }
  bool GetHeightReductionEnabled() const { return m_HeightReductionEnabled; }
  // The night-light flag: in modes 2 and 3 the night-light variants are
  // used while it is set; the scene also takes it as its globe-detail flag.
  void SetNightLightsEnabled(bool enabled) { m_NightLightsEnabled = enabled; }
  bool GetNightLightsEnabled() const { return m_NightLightsEnabled; }

  // Constant updates; each writes only constants that the programs declare
  // and passes over a pass that lacks the program (one log line).
  // "heightParameters" = ("EarthRadius", factor or 1, 0, 0) into every
  // variant.
  void UpdateHeightParameters();
  // "fNightFogReduceFactor" and "fNightFogReduceLimit" into the day/night
  // variants.
  void UpdateNightFogParameters();
  // The night borderline's start, width and power into the night-light
  // variants.
  void UpdateNightLightParameters();

  // The names tried for the light texture of a diffuse texture: the name up
  // to and including its last "_", "Light" and the extension; then the name
  // without its extension, "_Light" and the extension.
  static std::vector<std::string> LightTextureCandidates(const std::string& diffuseTexture);
  // The first candidate that the scene loader's texture lookup resolves and
  // loads, as resolved; false when none does.
  static bool FindLightTexture(const std::string& diffuseTexture, std::string& resolvedName);
  // Gives the unit "Night" of the material's first pass the continents'
  // night texture when both exist.
  static void SetNightTexture(const Ogre::MaterialPtr& material);

 private:
  // One family of lighting variants (scattering or day/night).
  struct Family;
  void CreateLightingVariants(const Family& family, const std::string& pattern, const char* signature);
  // Inserts the objects not registered yet with their current material.
  void RegisterInitialMaterials(const MaterialMap& objects);
  // Gives an object of the scene the material; false when there is none of
  // that name.
  bool SetObjectMaterial(const std::string& name, const Ogre::MaterialPtr& material) const;
  bool IsInScene(const std::string& name) const;
  void Unregister(const Ogre::MaterialPtr& material) const;
  // A float constant of one to four values.
  struct Constant {
    std::string name;
    Ogre::Vector4 value;
    bool single;  // a float, else a float4
  };
  // Writes the constants into the vertex or fragment programs of every pass
  // of technique 0 of the maps' materials (each material once).
  void WriteConstants(const std::vector<const MaterialMap*>& maps, Ogre::GpuProgramType type,
                      const std::vector<Constant>& constants, const char* signature) const;
  // Drops the entries that `remove` accepts from all six maps; the dropped
  // materials that no remaining entry holds are unregistered from the
  // effects and, when `destroy` is set, removed from OGRE.
  template <typename Predicate>
  void DropEntries(Predicate remove, bool destroy);

  MaterialMap m_InitialMaterials;
  MaterialMap m_DayNightMaterials;
  MaterialMap m_ScatteringMaterials;
  MaterialMap m_HeightReduceMaterials;
  MaterialMap m_ScatteringNightLightMaterials;
  MaterialMap m_DayNightNightLightMaterials;
  Ogre::SceneManager* m_pSceneManager;     // not owned
  CScatteringEffect* m_pScatteringEffect;  // not owned
  CLightingEffect* m_pLightingEffect;      // not owned
  std::set<std::string> m_NightLightMaterials;
  std::set<std::string> m_NoNightLightObjects;
  int m_LightingMode = 1;
  bool m_HeightReductionEnabled = false;
  bool m_NightLightsEnabled = true;
  // Height-reduction bases found missing, each logged once.
  std::set<std::string> m_MissingHeightBases;
};
