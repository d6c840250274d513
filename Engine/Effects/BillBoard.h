// Scene nodes kept turned toward the active camera once a frame: some turn
// fully about their own Z axis, others by a blend factor that the scene
// animates between 0 and 1.
#pragma once

#include <OgreNode.h>
#include <OgreQuaternion.h>

#include <string>
#include <vector>

#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"

namespace Ogre {
class SceneNode;
}  // namespace Ogre

class CBillBoard : public CPowerManagerObject {
 public:
  // Mode 0 holds the node at its base orientation; mode 1 turns the node
  // fully about its Z axis so that its +Y axis points toward the target;
  // mode 2 turns it, by the blend factor, so that its Y axis lies against
  // the camera's up direction.
  enum { MODE_BASE_ORIENTATION = 0, MODE_FACE_TARGET = 1, MODE_CAMERA_UP = 2 };

  struct Entry {
    Ogre::SceneNode* node;          // the turned node (not owned)
    Ogre::SceneNode* target;        // the camera's node (not owned)
    Ogre::Quaternion baseOrientation;  // the node's own orientation when added
    int mode;
  };

  CBillBoard() = default;
  ~CBillBoard() override = default;

  // Appends an entry with the node's current orientation as its base.
  void AddEntry(Ogre::SceneNode* node, Ogre::SceneNode* target, int mode);
  // Removes every entry whose node has exactly this name.
  void RemoveNode(const std::string& name);
  // Takes the light billboard listeners of this list off their nodes (and
  // deletes them), for a list that goes before its nodes do.
  void ReleaseNodeListeners();
  // Makes node the target of every entry.
  void SetCamera(Ogre::SceneNode* node);
  // The blend factor moves toward target (clamped to 0..1) at 1.0 per
  // duration seconds.
  void SetBlendTarget(float target, float duration);
  // Once a frame: moves the blend factor and turns every node.
  void Update();

  bool IsAnimating() override { return m_Blend != m_BlendTarget; }
  bool IsBusy() override { return false; }

  std::vector<Entry> m_Entries;
  CScaledTimer m_Timer;  // its speed scales the blend step
  float m_BlendTarget = 1.0f;
  float m_Blend = 1.0f;
  float m_BlendDuration = 0.3f;
};

// Keeps a billboard list in step with the scene: when its node is destroyed,
// the node's entries leave the list and the listener deletes itself.
class LightBillboardListener : public Ogre::Node::Listener {
 public:
  explicit LightBillboardListener(CBillBoard* billboards) : m_pBillboards(billboards) {}
  void nodeDestroyed(const Ogre::Node* node) override;

  CBillBoard* m_pBillboards;  // not owned
};
