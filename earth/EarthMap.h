// The globe's map textures: the registry of texture base names whose files
// come in variants per map type and per scene mode, and the letters that
// name those variants.
//
// A variant file is named base + "_" + map letter + optional mode letter +
// extension, for instance "Africa_PT.dds" (political map, Quillmere mode).
// When the map changes, every texture unit of every material that shows a
// registered base is given the variant for the new letters, and the texture
// it showed before is freed.
#pragma once

#include <string>
#include <vector>

namespace Ogre {
class TextureUnitState;
}

// The map shown on the globe.
using EarthMapType = int;
constexpr EarthMapType kEarthMapNone = 0;
constexpr EarthMapType kEarthMapGeographical = 1;
constexpr EarthMapType kEarthMapPolitical = 2;
constexpr EarthMapType kEarthMapVegetation = 3;
constexpr EarthMapType kEarthMapLanguages = 4;

// The texture-name letter of a scene mode: "Brackenholt" "A",
// "Marvenspire" "B", "Quillmere" "T", "Ostravel" "P"; every other name
// (compared exactly) gives the empty string.
std::string GetModeLetter(const std::string& modeName);

// The map type named by a start-up option text: "Geographical" 1,
// "Political" 2, "Vegetation" 3, "Languages" 4, anything else 0.
EarthMapType GetEarthMapType(const std::string& mapName);

// The name of a map type as the objects database knows it: "Unknown",
// "Geographical", "Political", "Vegetation", "Languages"; "Unknown" for a
// type outside 0..4.
const std::string& GetEarthMapName(EarthMapType type);

class CEarthMap {
 public:
  // Map type 0, high-quality textures, no bases, no letters.
  CEarthMap();

  // Registers a texture base name; a name already registered is kept once.
  void AddTexture(const std::string& baseName);
  // Unregisters every base name that the regular expression (ECMAScript)
  // matches as a whole; the others keep their order. An expression that
  // does not compile is logged and removes nothing.
  void RemoveTextures(const std::string& pattern);

  // Stores the map type and its letter, then gives every texture unit that
  // shows a registered base the variant for the map and mode letters,
  // trying base_<map><mode>, base_<map>, then base_G<mode> (each ".dds", as
  // the scene loader resolves it), and frees the texture the units showed
  // before when it is another one. A base without a variant is logged and
  // keeps its textures. A type outside 0..4 is logged and taken as 0. The
  // second argument is not used.
  void SetMap(EarthMapType type, bool unused = false);

  // Plain setters; SetMap puts them into effect.
  void SetModeLetter(const std::string& letter) { m_ModeLetter = letter; }
  void SetHighQualityTextures(bool highQuality) { m_HighQualityTextures = highQuality; }

  EarthMapType GetMapType() const { return m_MapType; }
  const std::string& GetMapLetter() const { return m_MapLetter; }
  const std::string& GetCurrentModeLetter() const { return m_ModeLetter; }
  bool GetHighQualityTextures() const { return m_HighQualityTextures; }
  // The registered base names in registration order.
  const std::vector<std::string>& GetTextureBases() const { return m_Textures; }

  // Clears `units`, then appends every texture unit of every pass of every
  // technique of every material (in the order the materials were created)
  // whose texture name is the base name followed by "_", a map letter
  // (P, G, N or L), an optional mode letter (A, B, T or P) and an optional
  // extension. The base name is taken literally.
  static void FindTextureUnits(const std::string& baseName, std::vector<Ogre::TextureUnitState*>& units);

 private:
  EarthMapType m_MapType = kEarthMapNone;
  bool m_HighQualityTextures = true;  // false: textures are loaded reduced
  std::vector<std::string> m_Textures;
  std::string m_ModeLetter;
  std::string m_MapLetter;
};
