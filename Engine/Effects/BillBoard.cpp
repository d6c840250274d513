/*
 * Turns registered scene nodes once a frame relative to a camera node, and animates one blend
 * factor for the camera-up mode. AddEntry records each node together with its orientation at that
 * moment. Update resets every node to that orientation before turning it, so turns never build up
 * over frames. LightBillboardListener ties the list to node lifetimes: a destroyed node takes its
 * entries out by name and deletes the listener, and ReleaseNodeListeners takes off and deletes
 * this list's listeners when the list goes first.
 */
#include "Engine/Effects/BillBoard.h"

#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Within this angle of the camera's up direction a node's Z axis takes the
// camera's viewing direction instead, so the node does not spin as the
// camera passes over it.
const float kUpTolerance = 10.0f * Ogre::Math::PI / 180.0f;

// Returns zero without a frame clock, which holds the blend where it is.
float FrameDelta() { return g_pFrameClock ? g_pFrameClock->Delta : 0.0f; }

}  // namespace

void CBillBoard::AddEntry(Ogre::SceneNode* node, Ogre::SceneNode* target, int mode) {
  m_Entries.push_back(Entry{node, target, node->getOrientation(), mode});
}

void CBillBoard::RemoveNode(const std::string& name) {
  m_Entries.erase(std::remove_if(m_Entries.begin(), m_Entries.end(),
                                 [&name](const Entry& entry) {
                                   return entry.node->getName() == name;
                                 }),
                  m_Entries.end());
}

void CBillBoard::ReleaseNodeListeners() {
  for (const Entry& entry : m_Entries) {
    if (!entry.node) continue;
    auto* listener = dynamic_cast<LightBillboardListener*>(entry.node->getListener());
    // Only listeners bound to this list are taken off; listeners of another list stay on their
    // nodes.
    if (!listener || listener->m_pBillboards != this) continue;
    entry.node->setListener(nullptr);
    delete listener;
  }
}

void LightBillboardListener::nodeDestroyed(const Ogre::Node* node) {
  if (m_pBillboards) m_pBillboards->RemoveNode(node->getName());
  // The node still calls its listener while it leaves its parent.
  const_cast<Ogre::Node*>(node)->setListener(nullptr);
  // Deleting itself is the last step, so nothing touches the listener afterwards.
  delete this;
}

void CBillBoard::SetCamera(Ogre::SceneNode* node) {
  for (Entry& entry : m_Entries) entry.target = node;
}

void CBillBoard::SetBlendTarget(float target, float duration) {
  m_BlendTarget = std::clamp(target, 0.0f, 1.0f);
  m_BlendDuration = duration;
}

void CBillBoard::Update() {
  // A duration of 0 (or less) makes the change immediate; dividing by it
  // would give NaN in a frame of length 0.
  const float remaining = m_BlendTarget - m_Blend;
  // With a duration of 0.3 s, a 0.016 s frame and timer speed 1, the step is about 0.053, so a
  // blend from 0 to 1 takes about 19 frames. A step that reaches the target lands exactly on it.
  const float step = m_BlendDuration > 0.0f ? FrameDelta() * m_Timer.m_Speed / m_BlendDuration
                                            : std::numeric_limits<float>::infinity();
  if (step >= std::fabs(remaining))
    m_Blend = m_BlendTarget;
  else
    m_Blend += remaining > 0.0f ? step : -step;

  for (const Entry& entry : m_Entries) {
    if (!entry.node || !entry.target) continue;
    Ogre::SceneNode* node = entry.node;
    // Resetting first means the derived orientation read below, and the turn applied, are both
    // measured from the base each frame.
    node->setOrientation(entry.baseOrientation);
    const Ogre::Quaternion q = node->_getDerivedOrientation();
    const Ogre::Vector3 z = q * Ogre::Vector3::UNIT_Z;

    if (entry.mode == MODE_CAMERA_UP) {
      const Ogre::Vector3 y = q * Ogre::Vector3::UNIT_Y;
      const Ogre::Quaternion camera = entry.target->_getDerivedOrientation();
      Ogre::Vector3 up = camera * Ogre::Vector3::UNIT_Y;
      // When Z lies within 10 degrees of the camera's up, the perpendicular part below would be
      // tiny and unstable, so the viewing direction takes its place.
      if (std::fabs(Ogre::Math::ACos(z.dotProduct(up)).valueRadians()) <= kUpTolerance)
        up = camera * Ogre::Vector3::NEGATIVE_UNIT_Z;
      // For unit z, (u × z) × z = z(u·z) − u, which is the part of up at right angles to the
      // node's Z axis, reversed.
      const Ogre::Vector3 w = up.crossProduct(z).crossProduct(z);
      const Ogre::Quaternion r = y.getRotationTo(w, z);
      // Slerp from identity by m_Blend applies that fraction of the turn: 0 keeps the base
      // orientation and 1 gives the full turn. The turn is about the node's Z axis, so Z is left
      // unchanged.
      node->rotate(Ogre::Quaternion::Slerp(m_Blend, Ogre::Quaternion::IDENTITY, r, false),
                   Ogre::Node::TS_WORLD);
    } else if (entry.mode == MODE_FACE_TARGET) {
      const Ogre::Vector3 down = q * Ogre::Vector3::NEGATIVE_UNIT_Y;
      const Ogre::Vector3 d = entry.target->_getDerivedPosition() - node->_getDerivedPosition();
      const Ogre::Vector3 w = d.crossProduct(z).crossProduct(z);
      // Turning -Y onto the reversed perpendicular part of the direction to the target points +Y
      // toward the target, always fully and about Z. Z is also the fallback axis when the two
      // vectors are opposite.
      node->rotate(down.getRotationTo(w, z), Ogre::Node::TS_WORLD);
    }
  }
}
