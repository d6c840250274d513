#include "sky/Sun.h"

#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "Engine/Astro/AstroClock.h"

CSun::CSun() = default;

CSun::~CSun() {
  if (m_pLight) {
    if (Ogre::SceneManager* manager = m_pLight->_getManager()) manager->destroyLight(m_pLight);
    m_pLight = nullptr;
  }
}

void CSun::Init(Ogre::SceneManager* sceneManager, TuningControl*) {
  if (!sceneManager || !sceneManager->hasEntity("bb2_Sun01")) return;
  Ogre::Entity* entity = sceneManager->getEntity("bb2_Sun01");
  m_pNode = entity->getParentSceneNode();
  m_pLight = sceneManager->getLight("Sun");
  m_pLight->setType(Ogre::Light::LT_DIRECTIONAL);
  m_Position = ComputePosition();
  if (m_pNode) m_pNode->setPosition(m_Position);
  PointLight();
}

void CSun::PointLight() {
  if (!m_pLight) return;
  // A light shines along its node's -Z.
  Ogre::SceneNode* node = m_pLight->getParentSceneNode();
  if (!node) {
    node = m_pLight->_getManager()->getRootSceneNode()->createChildSceneNode();
    node->attachObject(m_pLight);
  }
  node->setDirection(-GetDirection(), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
}

Ogre::Vector3 CSun::ComputePosition() {
  float latitude = 0.0f, longitude = 0.0f;
  ComputeSubsolarPoint(latitude, longitude, 0.0);
  Ogre::Vector3 position;
  LatLongToSpherePoint(position, latitude, kSkyRadius, longitude);
  return position;
}

Ogre::Vector3 CSun::GetDirection() const {
  if (!m_pNode) return Ogre::Vector3::UNIT_Y;
  const Ogre::Vector3 position = m_pNode->getPosition();
  return position.isZeroLength() ? position : position.normalisedCopy();
}

void CSun::Update(CEarthCameraManager*, float timeScale) {
  m_TimeScale = timeScale;
  if (!m_pNode) return;
  m_Position = ComputePosition();
  m_pNode->setPosition(m_Position);
  PointLight();
}
