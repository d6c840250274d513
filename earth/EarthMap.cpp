/*
 * Keeps a registry of texture base names and, when the map type changes, switches every matching
 * texture unit in the loaded materials to the file variant for the current map and mode letters.
 * The free functions translate between map types, their names and their letters. FindTextureUnits
 * scans all materials with a regular expression built from one base name, and SetMap runs it once
 * per registered base. SetModeLetter and SetHighQualityTextures only store values, so they take
 * effect at the next SetMap call.
 */
#include "earth/EarthMap.h"

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include <algorithm>
#include <regex>

#include "Engine/SceneLoader/SceneLoader.h"
#include "Engine/util/Log.h"
#include "shared/Format.h"

namespace {

// Indexed by map type 0..4, so type 1 gives "G" and type 2 gives "P"; type 0 gives the empty
// letter, and the index must be clamped first, as SetMap does.
const char* const kMapLetters[] = {"", "G", "P", "N", "L"};

bool IsKnownMapType(EarthMapType type) { return type >= kEarthMapNone && type <= kEarthMapLanguages; }

// The text as a regular expression (ECMAScript) that matches only itself.
std::string EscapeForRegex(const std::string& text) {
  // Each listed metacharacter gets a backslash in front, so "a.b" becomes "a\.b" and no longer
  // matches "axb"; the reserve covers the case where every character is escaped.
  static const std::string special = "^$\\.*+?()[]{}|";
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (char c : text) {
    if (special.find(c) != std::string::npos) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Textures larger than this are halved when high-quality textures are off.
constexpr uint32_t kReduceThreshold = 2048;

}  // namespace

// An empty result makes SetMap's first two candidates equal: base "Africa" with map letter "P"
// tries "Africa_P.dds" twice, then "Africa_G.dds".
std::string GetModeLetter(const std::string& modeName) {
  if (modeName == "Brackenholt") return "A";
  if (modeName == "Marvenspire") return "B";
  if (modeName == "Quillmere") return "T";
  if (modeName == "Ostravel") return "P";
  return std::string();
}

// The loop starts at 1, so "Unknown", the name of type 0, also falls through to the final return
// like any unmatched text.
EarthMapType GetEarthMapType(const std::string& mapName) {
  for (EarthMapType type = kEarthMapGeographical; type <= kEarthMapLanguages; ++type)
    if (mapName == GetEarthMapName(type)) return type;
  return kEarthMapNone;
}

const std::string& GetEarthMapName(EarthMapType type) {
  static const std::string names[] = {"Unknown", "Geographical", "Political", "Vegetation", "Languages"};
  // An out-of-range type reads index 0 instead of reading past the array.
  return names[IsKnownMapType(type) ? type : kEarthMapNone];
}

CEarthMap::CEarthMap() = default;

// The linear search keeps registration order at the cost of one comparison per registered base.
void CEarthMap::AddTexture(const std::string& baseName) {
  if (std::find(m_Textures.begin(), m_Textures.end(), baseName) == m_Textures.end())
    m_Textures.push_back(baseName);
}

void CEarthMap::RemoveTextures(const std::string& pattern) {
  std::regex expression;
  try {
    expression.assign(pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    LogLine(FormatString("%s: Bad expression %s: %s", __PRETTY_FUNCTION__, pattern.c_str(), e.what()));
    return;
  }
  // regex_match needs the whole base to match, so the pattern "Af" removes nothing from
  // ["Africa"], while "Af.*" removes it.
  m_Textures.erase(std::remove_if(m_Textures.begin(), m_Textures.end(),
                                  [&](const std::string& base) { return std::regex_match(base, expression); }),
                   m_Textures.end());
}

void CEarthMap::FindTextureUnits(const std::string& baseName, std::vector<Ogre::TextureUnitState*>& units) {
  units.clear();
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  if (!materials) return;
  // For base "Africa" this matches "Africa_P.dds", "Africa_GT" and "Africa_L", but not
  // "Africa_X.dds" or "Africa_PTT"; escaping stops a dot in a base from matching any character.
  const std::regex expression(EscapeForRegex(baseName) + "_[PGNL][ABTP]?(\\..*)?", std::regex::ECMAScript);
  // The iterator runs over the resource handles, that is in creation order.
  for (const auto& entry : materials->getResourceIterator()) {
    // The material manager holds only materials, which allows the static cast; one material can
    // contribute several units.
    const Ogre::Material* material = static_cast<const Ogre::Material*>(entry.second.get());
    for (const Ogre::Technique* technique : material->getTechniques())
      for (const Ogre::Pass* pass : technique->getPasses())
        for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
          if (std::regex_match(unit->getTextureName(), expression)) units.push_back(unit);
  }
}

// Bases are handled one by one, and a base with no matching unit or no loadable variant is skipped
// without affecting the others; m_MapType changes even when no texture does.
void CEarthMap::SetMap(EarthMapType type, bool /*unused*/) {
  if (!IsKnownMapType(type)) {
    LogLine(FormatString("%s: Unknown map type %d, no map letter.", __PRETTY_FUNCTION__, type));
    type = kEarthMapNone;
  }
  m_MapType = type;
  m_MapLetter = kMapLetters[type];

  std::vector<Ogre::TextureUnitState*> units;
  for (const std::string& base : m_Textures) {
    FindTextureUnits(base, units);
    if (units.empty()) continue;

    // Only the first unit's texture and name are taken as the old texture that may be freed below.
    const Ogre::TexturePtr oldTexture = units.front()->_getTexturePtr();
    const std::string oldName = units.front()->getTextureName();
    // Each base gets its own loader in the group of the texture shown before, or in the default
    // group when no texture was loaded.
    CSceneLoader loader;
    loader.SetResourceGroup(oldTexture ? oldTexture->getGroup()
                                       : Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
    loader.m_ReduceThreshold = kReduceThreshold;
    loader.m_ReduceTextures = !m_HighQualityTextures;

    // Base "Africa", map letter "P" and mode letter "T" give "Africa_PT.dds", "Africa_P.dds" and
    // "Africa_GT.dds", tried in that order.
    const std::string candidates[3] = {base + "_" + m_MapLetter + m_ModeLetter + ".dds",
                                       base + "_" + m_MapLetter + ".dds", base + "_G" + m_ModeLetter + ".dds"};
    std::string resolved;
    bool found = false;
    for (const std::string& candidate : candidates)
      if ((found = loader.LoadTexture(candidate, resolved))) break;
    Ogre::TextureManager* textures = Ogre::TextureManager::getSingletonPtr();
    Ogre::TexturePtr texture = found && textures ? textures->getByName(resolved) : Ogre::TexturePtr();
    if (!texture) {
      LogLine(FormatString("%s: Texture %s not found.", __PRETTY_FUNCTION__, candidates[2].c_str()));
      continue;
    }

    for (Ogre::TextureUnitState* unit : units) unit->setTexture(texture);
    // Every unit that showed the old texture shows the new one now.
    if (!oldName.empty() && oldName != resolved && oldTexture && oldTexture != texture) {
      // The old texture is freed only when it differs from the new one by name and by pointer, so
      // setting the same map twice frees nothing.
      oldTexture->unload();
      textures->remove(oldTexture);
    }
  }
}
