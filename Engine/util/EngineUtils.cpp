/*
 * Helpers on top of OGRE for resource loading, unique names, text splitting and scene teardown.
 * Both loaders open through OpenAnyGroup, which turns every lookup failure into a file-not-found
 * exception, and the table loader splits the lines of the line loader. Node and entity removal
 * first collects what to destroy and only then destroys it, so no engine list is changed while it
 * is being walked. MakeUniqueName keeps one process-wide counter per base.
 */
#include "Engine/util/EngineUtils.h"

#include <OgreMath.h>
#include <OgreDataStream.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMovableObject.h>
#include <OgreResourceGroupManager.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include <cstdarg>
#include <cwchar>
#include <unordered_map>

#include "shared/Format.h"

namespace {

// The source name carried by every exception that OpenAnyGroup throws, for both loader forms.
const char* const kLoadSource = "LoadStringsFromFile";

// Opens a resource of any group, or throws FileNotFoundException.
Ogre::DataStreamPtr OpenAnyGroup(const std::string& name) {
  Ogre::ResourceGroupManager* groups = Ogre::ResourceGroupManager::getSingletonPtr();
  if (!groups) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Unable to find Ogre::ResourceGroupManager",
                kLoadSource);
  }
  Ogre::DataStreamPtr stream;
  try {
    // Any engine exception from the lookup or the open is rethrown below as file-not-found,
    // keeping the engine's full description.
    const Ogre::String& group = groups->findGroupContainingResource(name);
    stream = groups->openResource(name, group);
  } catch (const Ogre::Exception& e) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, e.getFullDescription(), kLoadSource);
  }
  if (!stream) {
    OGRE_EXCEPT(Ogre::Exception::ERR_FILE_NOT_FOUND, "Cannot open " + name, kLoadSource);
  }
  return stream;
}

// True at the end of the stream. File streams report their end only after a
// read has hit it, so the position is compared with the size as well: an
// empty resource and a last line with its break then yield no further line,
// as an archive stream does.
bool AtEnd(const Ogre::DataStreamPtr& stream) {
  return stream->eof() || stream->tell() >= stream->size();
}

}  // namespace

std::wstring FormatWStringFixed(const wchar_t* format, ...) {
  constexpr size_t kSize = 2048;
  wchar_t buffer[kSize];
  // The terminator here keeps the result empty when the formatter writes nothing at all.
  buffer[0] = L'\0';
  va_list args;
  va_start(args, format);
  std::vswprintf(buffer, kSize, format, args);
  va_end(args);
  buffer[kSize - 1] = L'\0';  // a cut text is not terminated by the formatter
  return std::wstring(buffer);
}

std::string MakeUniqueName(const std::string& base) {
  static std::unordered_map<std::string, int> counters;
  // Pre-increment makes the first name of a base end in 1: "node" gives "node1", then "node2";
  // other bases count separately.
  const int counter = ++counters[base];
  return base + FormatString("%i", counter);
}

std::vector<std::string> LoadStringsFromFile(std::string name) {
  Ogre::DataStreamPtr stream = OpenAnyGroup(name);
  std::vector<std::string> lines;
  while (!AtEnd(stream)) lines.push_back(stream->getLine(true));
  return lines;
}

std::vector<char> LoadStringsFromFile(std::string name, LoadAsBytesTag) {
  Ogre::DataStreamPtr stream = OpenAnyGroup(name);
  std::vector<char> bytes(stream->size());
  // read can return fewer bytes than size reported; the vector is cut to the count actually read.
  if (!bytes.empty()) bytes.resize(stream->read(bytes.data(), bytes.size()));
  return bytes;
}

std::vector<std::vector<std::string>> LoadStringTableFromFile(const std::string& name,
                                                              const std::string& separators) {
  std::vector<std::vector<std::string>> table;
  for (const std::string& line : LoadStringsFromFile(name)) {
    std::vector<std::string> row;
    size_t start = 0;
    for (;;) {
      // Each separator ends a field: "a,,b" with "," gives "a", "", "b"; a trailing separator adds
      // a last empty field and an empty line gives one empty field.
      const size_t at = line.find_first_of(separators, start);
      if (at == std::string::npos) {
        row.push_back(line.substr(start));
        break;
      }
      row.push_back(line.substr(start, at - start));
      start = at + 1;
    }
    table.push_back(std::move(row));
  }
  return table;
}

void SplitByRegex(std::vector<std::string>& out, const std::string& text,
                  const std::regex& separator) {
  out.clear();
  if (text.empty()) return;
  std::sregex_token_iterator it(text.begin(), text.end(), separator, -1);
  // Adjacent separators give an empty piece between them: "a,,b" split at "," gives "a", "", "b".
  for (const std::sregex_token_iterator end; it != end; ++it) out.push_back(it->str());
}

Ogre::Vector2 MakeVector2(float x, float y) { return Ogre::Vector2(x, y); }

Ogre::ColourValue MakeColour(float r, float g, float b, float a) {
  return Ogre::ColourValue(r, g, b, a);
}

Ogre::ColourValue MakeColourFromBytes(float r, float g, float b, float a) {
  // For example 255, 128, 0, 255 gives about 1, 0.502, 0, 1.
  return Ogre::ColourValue(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

void DestroyEntitiesRecursive(Ogre::SceneNode* node) {
  if (!node) return;
  Ogre::SceneManager* manager = node->getCreator();
  std::vector<Ogre::SceneNode*> children;
  // Children are copied out first because destroying a child node changes the child list being
  // walked.
  for (Ogre::Node* child : node->getChildren())
    if (auto* sceneChild = dynamic_cast<Ogre::SceneNode*>(child)) children.push_back(sceneChild);
  for (Ogre::SceneNode* child : children) DestroyEntitiesRecursive(child);

  std::vector<Ogre::MovableObject*> entities;
  // Entities are collected first for the same reason: destroying one changes the node's
  // attached-object list.
  for (Ogre::MovableObject* object : node->getAttachedObjects())
    if (object->getMovableType() == Ogre::EntityFactory::FACTORY_TYPE_NAME)
      entities.push_back(object);
  for (Ogre::MovableObject* entity : entities) manager->destroyMovableObject(entity);
  manager->destroySceneNode(node);
}

void DestroySceneNodesMatching(const std::string& pattern) {
  const std::regex expression(pattern);
  // The regex is built before the manager is looked up, so an invalid pattern throws
  // std::regex_error even when there is no scene.
  Ogre::SceneManager* manager = GetMainSceneManager();
  if (!manager) return;

  std::vector<Ogre::SceneNode*> matching;
  for (Ogre::Node* child : manager->getRootSceneNode()->getChildren()) {
    auto* node = dynamic_cast<Ogre::SceneNode*>(child);
    if (node && std::regex_match(node->getName(), expression)) matching.push_back(node);
  }
  for (Ogre::SceneNode* node : matching) DestroyEntitiesRecursive(node);

  // A second pass by name catches matching entities that hang under unmatched nodes or under no
  // node at all.
  const Ogre::SceneManager::MovableObjectMap& entities =
      manager->getMovableObjects(Ogre::EntityFactory::FACTORY_TYPE_NAME);
  for (auto it = entities.begin(); it != entities.end();) {
    Ogre::MovableObject* entity = it->second;
    ++it;  // before the entity leaves the map
    if (std::regex_match(entity->getName(), expression)) manager->destroyMovableObject(entity);
  }
}

void AssignRenderQueue53(Ogre::SceneNode* node) {
  if (!node) return;
  // Children first, then this node's own objects; each object's group is set on its own, so the
  // order does not change the result.
  for (Ogre::Node* child : node->getChildren())
    if (auto* sceneChild = dynamic_cast<Ogre::SceneNode*>(child)) AssignRenderQueue53(sceneChild);
  for (Ogre::MovableObject* object : node->getAttachedObjects()) object->setRenderQueueGroup(53);
}

Ogre::SceneManager* GetMainSceneManager() {
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  if (!root) return nullptr;
  if (root->hasSceneManager("Main")) return root->getSceneManager("Main");
  const auto& managers = root->getSceneManagers();
  // getSceneManagers is a map keyed by name, so begin() is the first manager by name.
  return managers.empty() ? nullptr : managers.begin()->second;
}

std::pair<bool, float> IntersectSphereAhead(const Ogre::Ray& ray, const Ogre::Sphere& sphere) {
  const auto hit = Ogre::Math::intersects(ray, sphere, true);
  // Written as !(distance >= 0) so that a NaN distance also counts as no hit.
  if (!hit.first || !(hit.second >= 0.0f)) return {false, 0.0f};
  return hit;
}
