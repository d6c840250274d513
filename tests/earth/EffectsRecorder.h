// Recording stand-ins for the lighting and scattering effects, for tests of
// the components that register materials with them. EffectsRecorder.cpp
// defines the effects' operations: registering and unregistering keep the
// list of registered materials and append one call to the record; nothing
// is computed and no constant is written. Link it in place of the effects.
#pragma once

#include <OgreMaterial.h>

#include <string>
#include <vector>

class CLightingEffect;
class CScatteringEffect;

namespace effectsrecorder {

struct Call {
  std::string effect;    // "lighting" or "scattering"
  std::string op;        // "add", "remove", "addAtmosphere"
  std::string material;  // the material's name
};

// Every call since the last Clear, in order.
const std::vector<Call>& Calls();
void Clear();
// Number of recorded calls that match (an empty field matches anything).
size_t Count(const std::string& effect, const std::string& op, const std::string& material = "");

// Names of the materials an effect holds registered, in registration order.
std::vector<std::string> Registered(const CLightingEffect& effect);
std::vector<std::string> Registered(const CScatteringEffect& effect);

}  // namespace effectsrecorder
