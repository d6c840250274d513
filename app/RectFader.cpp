/*
 * Draws a rectangle over the whole screen whose colour alpha follows the elapsed time of a scaled
 * timer. CreateRectangle must run before Update or SetAlpha can show anything; the destructor
 * undoes it.
 */
#include "app/RectFader.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cmath>

#include "Engine/util/EngineUtils.h"
#include "Engine/util/MaterialUtils.h"

RectFader::RectFader(Ogre::SceneManager* sceneManager, float rise, float fall)
    : m_Rise(rise), m_Fall(fall), m_pSceneManager(sceneManager) {}

RectFader::~RectFader() {
  // The node is destroyed only while the scene manager registered as "Main" is still this one;
  // otherwise it is left to that manager's own teardown.
  Ogre::Root* root = Ogre::Root::getSingletonPtr();
  const bool managerAlive = root && m_pSceneManager && root->hasSceneManager("Main") &&
                            root->getSceneManager("Main") == m_pSceneManager;
  if (managerAlive) {
    if (m_pRectangle && m_pRectangle->isAttached()) m_pRectangle->detachFromParent();
    if (m_pNode) m_pSceneManager->destroySceneNode(m_pNode);
  }
  m_pNode = nullptr;
  // The rectangle is owned here and deleted whether or not the scene manager still exists.
  delete m_pRectangle;
  m_pRectangle = nullptr;
  // The cloned material is removed only while the material manager singleton still exists.
  if (m_Material && Ogre::MaterialManager::getSingletonPtr()) {
    Ogre::MaterialManager::getSingleton().remove(m_Material);
  }
  m_Material.reset();
}

void RectFader::CreateRectangle() {
  m_pRectangle = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
  const std::string name = MakeUniqueName("RectFaderMaterial");
  // If the clone fails there is no material: the rectangle is still created and attached, and
  // SetAlpha then only stores the value.
  if (CloneMaterial("SimpleColored", name)) {
    m_Material = Ogre::MaterialManager::getSingleton().getByName(name);
  }
  // Depth test and depth write are off and no faces are culled, so the rectangle covers everything
  // in front of it from either side.
  if (m_Material) {
    m_Material->load();
    Ogre::Pass* pass = m_Material->getTechnique(0)->getPass(0);
    pass->setDepthWriteEnabled(false);
    pass->setDepthCheckEnabled(false);
    pass->setCullingMode(Ogre::CULL_NONE);
    m_pRectangle->setMaterial(m_Material);
  }
  m_pNode = m_pSceneManager->createSceneNode(MakeUniqueName("RectFaderSceneNode"));
  m_pNode->attachObject(m_pRectangle);
  m_pSceneManager->getRootSceneNode()->addChild(m_pNode);
  // Corners span -1 to 1 on both axes, the whole screen; the infinite bounding box keeps it from
  // being culled.
  m_pRectangle->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
  m_pRectangle->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  m_pRectangle->setRenderQueueGroup(105);
}

void RectFader::SetAlpha(float a) {
  m_Colour[3] = a;
  // The alpha is kept in m_Colour even when it cannot be passed on.
  if (!m_Material) return;
  Ogre::Pass* pass = m_Material->getTechnique(0)->getPass(0);
  // Only a fragment program with a "color" constant receives the colour.
  if (!pass->hasFragmentProgram()) return;
  Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
  if (params && params->_findNamedConstantDefinition("color")) {
    params->setNamedConstant("color", Ogre::ColourValue(m_Colour[0], m_Colour[1], m_Colour[2],
                                                        m_Colour[3]));
  }
}

void RectFader::Update() {
  const float t = m_Timer.GetElapsed();
  float angle = 0.0f;
  // Alpha is 0.5 - 0.5 cos(angle); with rise 1, t 0.5 gives angle π/2 and alpha 0.5; with rise 0
  // this branch is skipped and no division by zero happens. With fall 2, t 1 gives angle π/2 in
  // the next branch, alpha 0.5, and t 0 gives alpha 1.
  if (t < m_Rise) {
    angle = static_cast<float>(M_PI) * t / m_Rise;
  } else if (t < m_Fall) {
    angle = static_cast<float>(M_PI) * (1.0f - (t - m_Rise) / m_Fall);
  } else {
    // Once the fade time has passed, the node and its children are hidden and the alpha is no
    // longer changed.
    if (m_pNode) m_pNode->setVisible(false, true);
    return;
  }
  SetAlpha(0.5f - 0.5f * std::cos(angle));
}
