/*
 * Records every registration call of the lighting and scattering effects in one process-wide list
 * and keeps each effect's registered materials, which tests read back through Calls, Count and
 * Registered. The lighting effect keeps its list in its own m_Materials. Each scattering list
 * lives in a map keyed by the instance's address, made by the constructor and erased by the
 * destructor. AddAtmosphereMaterial is only recorded and never listed. Every other operation does
 * nothing, and the getters return empty or zero values.
 */
#include "earth/EffectsRecorder.h"

#include <algorithm>
#include <map>

#include "earth/LightingEffect.h"
#include "earth/ScatteringEffect.h"

namespace effectsrecorder {
namespace {

// A function-local static shared by every effect instance and every test until Clear empties it.
std::vector<Call>& Record() {
  static std::vector<Call> calls;
  return calls;
}

// The scattering effect keeps no list of its own in its interface: the
// stand-in keeps one per instance here, dropped with the instance.
std::map<const CScatteringEffect*, std::vector<Ogre::MaterialPtr>>& ScatteringLists() {
  // Keyed by instance address: the constructor makes the entry and the destructor erases it, so a
  // later instance at a reused address starts with an empty list.
  static std::map<const CScatteringEffect*, std::vector<Ogre::MaterialPtr>> lists;
  return lists;
}

// A null material is recorded with an empty name.
void Note(const char* effect, const char* op, const Ogre::MaterialPtr& material) {
  Record().push_back({effect, op, material ? material->getName() : std::string()});
}

// Rejects null and a material already listed (the same pointer), keeping registration order
// without duplicates; returns whether it appended.
bool AddOnce(std::vector<Ogre::MaterialPtr>& list, const Ogre::MaterialPtr& material) {
  if (!material || std::find(list.begin(), list.end(), material) != list.end()) return false;
  list.push_back(material);
  return true;
}

// Removes every equal entry; a material that is not listed leaves the list unchanged.
void Erase(std::vector<Ogre::MaterialPtr>& list, const Ogre::MaterialPtr& material) {
  list.erase(std::remove(list.begin(), list.end(), material), list.end());
}

std::vector<std::string> Names(const std::vector<Ogre::MaterialPtr>& list) {
  std::vector<std::string> names;
  for (const auto& m : list) names.push_back(m->getName());
  return names;
}

}  // namespace

const std::vector<Call>& Calls() { return Record(); }
void Clear() { Record().clear(); }

// For example, Count("", "add") counts the adds to both effects.
size_t Count(const std::string& effect, const std::string& op, const std::string& material) {
  return std::count_if(Record().begin(), Record().end(), [&](const Call& c) {
    return (effect.empty() || c.effect == effect) && (op.empty() || c.op == op) &&
           (material.empty() || c.material == material);
  });
}

std::vector<std::string> Registered(const CLightingEffect& effect) { return Names(effect.GetMaterials()); }

std::vector<std::string> Registered(const CScatteringEffect& effect) {
  auto it = ScatteringLists().find(&effect);
  // An instance the map does not know yields an empty list.
  return it == ScatteringLists().end() ? std::vector<std::string>() : Names(it->second);
}

}  // namespace effectsrecorder

using effectsrecorder::Note;

// ---- CLightingEffect -------------------------------------------------------------------

CLightingEffect::CLightingEffect(TuningControl* tuning) : CTuningControlListener(tuning) {}
CLightingEffect::~CLightingEffect() = default;

void CLightingEffect::AddMaterial(Ogre::MaterialPtr material) {
  // The call is recorded even when AddOnce then rejects a null or duplicate material.
  Note("lighting", "add", material);
  effectsrecorder::AddOnce(m_Materials, material);
}

void CLightingEffect::RemoveMaterial(Ogre::MaterialPtr material) {
  Note("lighting", "remove", material);
  effectsrecorder::Erase(m_Materials, material);
}

void CLightingEffect::ApplyToMaterial(const Ogre::MaterialPtr&) {}
void CLightingEffect::SetShaderParameters(const Ogre::GpuProgramParametersSharedPtr&) {}

// ---- CScatteringEffect -----------------------------------------------------------------

// The recorder keeps no model state.
struct CScatteringEffect::State {};

CScatteringEffect::CScatteringEffect(CSun*, TuningControl* tuning) : CTuningControlListener(tuning) {
  // operator[] creates the empty entry, so Registered finds this instance from the start.
  effectsrecorder::ScatteringLists()[this];
}
CScatteringEffect::~CScatteringEffect() { effectsrecorder::ScatteringLists().erase(this); }

void CScatteringEffect::AddMaterial(Ogre::MaterialPtr material) {
  Note("scattering", "add", material);
  effectsrecorder::AddOnce(effectsrecorder::ScatteringLists()[this], material);
}

void CScatteringEffect::AddAtmosphereMaterial(Ogre::MaterialPtr material) {
  // Recorded but never listed, so Registered does not show atmosphere materials.
  Note("scattering", "addAtmosphere", material);
}

void CScatteringEffect::RemoveMaterial(Ogre::MaterialPtr material) {
  Note("scattering", "remove", material);
  effectsrecorder::Erase(effectsrecorder::ScatteringLists()[this], material);
}

void CScatteringEffect::SetHeightFactor(float) {}
void CScatteringEffect::UpdateParameters() {}
void CScatteringEffect::ComputeFogColors(const Ogre::Vector3&) {}

const std::vector<Ogre::ColourValue>& CScatteringEffect::GetFogColors() const {
  // A static empty vector, so the returned reference stays valid after the call.
  static const std::vector<Ogre::ColourValue> none;
  return none;
}

const Ogre::Vector3& CScatteringEffect::GetStartVector() const { return Ogre::Vector3::ZERO; }
int CScatteringEffect::GetFogSectorCount() const { return 0; }
