// Free functions the scene components call while they build and tear down
// their engine objects: unique names, whole-resource text files, splitting
// of text, small value factories for tuning links, and the removal of scene
// nodes and entities by node or by name pattern. Main thread only.
#pragma once

#include <OgreColourValue.h>
#include <OgreRay.h>
#include <OgreSphere.h>
#include <OgreVector.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace Ogre {
class SceneManager;
class SceneNode;
}  // namespace Ogre

// printf-style wide formatting into a fixed area of 2048 characters: a text
// that does not fit is cut to 2047 characters.
std::wstring FormatWStringFixed(const wchar_t* format, ...);

// The base followed by its own running number, counting from 1 per base.
std::string MakeUniqueName(const std::string& base);

// Selects the byte form of LoadStringsFromFile.
struct LoadAsBytesTag {};
constexpr LoadAsBytesTag LoadAsBytes{};

// The lines of a resource of any group, each trimmed of white space at both
// ends. Throws Ogre::FileNotFoundException (source "LoadStringsFromFile")
// when there is no resource system or the resource cannot be found or
// opened.
std::vector<std::string> LoadStringsFromFile(std::string name);
// The bytes of a resource; fails as the line form.
std::vector<char> LoadStringsFromFile(std::string name, LoadAsBytesTag);

// The lines of a resource split at every occurrence of any of the separator
// characters, empty fields kept. Fails as LoadStringsFromFile.
std::vector<std::vector<std::string>> LoadStringTableFromFile(const std::string& name,
                                                              const std::string& separators);

// out (cleared first): the pieces of text before, between and after the
// matches of separator. An empty text gives no piece.
void SplitByRegex(std::vector<std::string>& out, const std::string& text,
                  const std::regex& separator);

Ogre::Vector2 MakeVector2(float x, float y);
Ogre::ColourValue MakeColour(float r, float g, float b, float a);
// Components 0 to 255, each divided by 255.
Ogre::ColourValue MakeColourFromBytes(float r, float g, float b, float a);

// Destroys the node, its whole subtree and every entity attached in it.
// Other movable objects are only detached. Nothing for a null node.
void DestroyEntitiesRecursive(Ogre::SceneNode* node);

// Destroys, in the main scene manager, every direct child of the root node
// whose name matches the whole pattern (with its subtree) and every entity
// whose name matches it.
void DestroySceneNodesMatching(const std::string& pattern);

// Render queue group 53 for every movable object in the node's subtree.
// Nothing for a null node.
void AssignRenderQueue53(Ogre::SceneNode* node);

// The scene manager "Main" when it exists, else the first one by name, else
// null (also without an engine root).
Ogre::SceneManager* GetMainSceneManager();

// The first point where the ray enters the sphere ahead of its origin, as
// the distance along the ray; no hit from inside the sphere and none behind
// the origin (the engine's own test also answers hits behind the origin).
std::pair<bool, float> IntersectSphereAhead(const Ogre::Ray& ray, const Ogre::Sphere& sphere);
