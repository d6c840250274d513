/*
 * Fades the window through black with a full-screen quad whose opacity follows a progress value
 * that rises to 1 and falls back to 0. Start shows the quad and begins the rise, and each Update
 * advances progress by frame time. When progress reaches 1 the callback is armed, runs at the
 * start of the next Update, and the fall begins; at 0 the fader stops and hides the quad. One
 * eased alpha drives the texture unit's alpha, the fragment program's colour constant and every
 * added text.
 */
#include "Engine/Effects/Fader.h"

#include <OgreGpuProgramParams.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRectangle2D.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include <cmath>

#include "Engine/Fonts/TextureText.h"

namespace {

const char* const kMaterial = "Materials/Fader";
const char* const kColourConstant = "vertexColor";
constexpr Ogre::uint8 kQuadQueue = 104;
constexpr Ogre::uint8 kTextQueue = 105;

float FrameDelta() { return g_pFrameClock ? g_pFrameClock->Delta : 0.0f; }

}  // namespace

CFader::CFader(Ogre::SceneManager* sceneManager) : m_pSceneManager(sceneManager) {
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(kMaterial);
  if (material) {
    material->load();
    // Each lookup is checked. A missing material, technique, pass or texture unit leaves the
    // matching pointer null, and Update then skips that output.
    if (Ogre::Technique* technique = material->getBestTechnique(0)) {
      if (technique->getNumPasses() > 0) {
        m_Pass = technique->getPass(0);
        if (m_Pass->getNumTextureUnitStates() > 0) m_TextureUnit = m_Pass->getTextureUnitState(0);
      }
    }
  }

  m_Quad = new Ogre::Rectangle2D(true, Ogre::HardwareBuffer::HBU_DYNAMIC_WRITE_ONLY);
  // These corners in device coordinates cover the whole window, and the infinite bounding box
  // keeps the quad from ever being culled.
  m_Quad->setCorners(-1.0f, 1.0f, 1.0f, -1.0f);
  if (material) m_Quad->setMaterial(material);
  // Group 104 renders before the texts' group 105, so the texts lie above the black.
  m_Quad->setRenderQueueGroup(kQuadQueue);
  m_Quad->setBoundingBox(Ogre::AxisAlignedBox::BOX_INFINITE);
  m_Quad->setVisible(false);
  sceneManager->getRootSceneNode()->attachObject(m_Quad);

  m_FadeSpeed = 1.6666666f;
  m_Running = m_FadingIn = m_CallbackPending = false;
}

CFader::~CFader() {
  m_Texts.clear();
  if (m_Quad) {
    if (m_Quad->isAttached()) m_Quad->detachFromParent();
    delete m_Quad;
  }
}

void CFader::Start() {
  m_Progress = 0.0f;
  m_Quad->setVisible(true);
  m_Running = true;
  m_FadingIn = true;
  // A start in the frame after black was reached begins a new fade: its
  // callback runs when that fade is black, not at once.
  m_CallbackPending = false;
}

void CFader::Update() {
  if (!m_Running) return;

  if (m_CallbackPending) {
    // The callback runs one update after black was reached, so a fully black frame has already
    // been drawn when it changes the scene.
    if (m_OnCovered) m_OnCovered();
    m_CallbackPending = false;
  }

  // With m_FadeSpeed at 1.6666666 and timer speed 1, the rise and the fall take 0.6 s each.
  const float step = m_Timer.m_Speed * FrameDelta() * m_FadeSpeed;
  if (m_FadingIn) {
    m_Progress += step;
    if (m_Progress >= 1.0f) {
      m_Progress = 1.0f;
      m_FadingIn = false;
      m_CallbackPending = true;
    }
  } else {
    m_Progress -= step;
    if (m_Progress <= 0.0f) {
      m_Progress = 0.0f;
      m_Running = false;
      m_Quad->setVisible(false);
    }
  }

  // The alpha is eased: progress 0.5 gives 1 − cos(π/4) ≈ 0.29, so the quad darkens slowly at
  // first and quickly near black.
  const float alpha = 1.0f - std::cos(3.1415927f * m_Progress * 0.5f);

  if (m_TextureUnit)
    m_TextureUnit->setAlphaOperation(Ogre::LBX_MODULATE, Ogre::LBS_MANUAL, Ogre::LBS_TEXTURE, alpha,
                                     1.0f, 0.0f);
  if (m_Pass && m_Pass->hasFragmentProgram()) {
    const Ogre::GpuProgramParametersSharedPtr& params = m_Pass->getFragmentProgramParameters();
    if (params && params->_findNamedConstantDefinition(kColourConstant))
      params->setNamedConstant(kColourConstant, Ogre::ColourValue(0.0f, 0.0f, 0.0f, alpha));
  }

  for (FaderText& entry : m_Texts) {
    entry.colour.a = alpha;
    entry.text->Clear();
    // Each text is cleared on every update and redrawn only while alpha is above a trace.
    if (alpha > 0.001f)
      entry.text->AddAnchoredText(entry.x, entry.y, 0.5f, 0.5f, m_Text, entry.colour, entry.size);
    entry.text->Update();
  }
}

void CFader::AddText(float x, float y, TextureFont* font, const std::wstring& text,
                     unsigned visibilityMask, const Ogre::ColourValue& colour, float size) {
  // Every entry draws m_Text, so after several calls all of them show the text of the last call.
  m_Text = text;
  auto object = std::make_shared<TextureText>();
  object->m_pFont = font;
  object->m_pSceneManager = m_pSceneManager;
  object->m_RenderQueueGroup = kTextQueue;
  object->m_VisibilityFlags = visibilityMask;
  m_Texts.push_back(FaderText{object, x, y, colour, size});
}
