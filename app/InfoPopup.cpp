/*
 * Shows a description balloon for a picked object on an overlay. Show looks the object up in the
 * objects database, wraps its text, sizes the panel and pointer, tints the materials and picks the
 * side the balloon opens to. Then update, called before each viewport draw through a listener,
 * projects the stored point, places and fades the panel, runs the hide timer and rebuilds the
 * text. m_pCamera must be set before updates are of any use.
 */
#include "app/InfoPopup.h"

#include <OgreCamera.h>
#include <OgreGpuProgramParams.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgrePanelOverlayElement.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreViewport.h>

#include <OgreLogManager.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "Engine/Fonts/TextureFont.h"
#include "Engine/Fonts/TextureText.h"
#include "ObjectsDB/ObjectsDB.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

}  // namespace

void CInfoPopupUpdateListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
  m_pPopup->update(event.source);
}

CInfoPopup::CInfoPopup(Ogre::SceneManager* sceneManager) {
  m_pOverlay = Ogre::OverlayManager::getSingleton().getByName("Popup");
  if (!m_pOverlay) throw std::runtime_error("No overlay Popup");
  m_pPanel = m_pOverlay->getChild("popup");
  if (!m_pPanel) throw std::runtime_error("No container popup");
  m_pPointer = m_pPanel->getChild("pointer");
  m_Materials.push_back(m_pPanel->getMaterial());
  m_Materials.push_back(m_pPointer->getMaterial());
  m_pFont = std::make_shared<TextureFont>();
  m_pFont->LoadFromResource("captions.fnt", "Outline.tga");
  m_pText = std::make_shared<TextureText>();
  m_pText->m_pFont = m_pFont.get();
  m_pText->m_pSceneManager = sceneManager;
  m_pText->m_RenderQueueGroup = 101;
  m_HideTimer.Restart(0.0f);
  m_Lines.reserve(10);
}

// The text is released before the font is unloaded, because it holds the raw font pointer set in
// the constructor.
CInfoPopup::~CInfoPopup() {
  m_pText.reset();
  if (m_pFont) m_pFont->Unload();
}

CInfoPopupUpdateListener* CInfoPopup::AddListener() {
  m_Listeners.push_back(std::make_unique<CInfoPopupUpdateListener>(this));
  return m_Listeners.back().get();
}

bool CInfoPopup::IsVisible() const { return m_pOverlay->isVisible(); }

std::vector<std::wstring> CInfoPopup::LayoutLines(
    const std::wstring& text, float target, const std::function<float(const std::wstring&)>& width,
    float* widest) {
  std::vector<std::wstring> lines;
  std::wstring line, word;
  float lineWidth = 0.0f, best = 0.0f;
  const float space = width(L" ");
  // Appends the pending word to the line. When the line already has text and the space plus the
  // word would pass target, it closes the line and starts a new one with the word instead, so a
  // word wider than target sits alone.
  auto finishWord = [&] {
    if (word.empty()) return;
    const float w = width(word);
    if (!line.empty() && lineWidth + space + w > target) {
      lines.push_back(line);
      best = std::max(best, lineWidth);
      line = word;
      lineWidth = w;
    } else {
      if (!line.empty()) {
        line += L' ';
        lineWidth += space;
      }
      line += word;
      lineWidth += w;
    }
    word.clear();
  };
  for (wchar_t c : text) {
    if (c == L' ')
      finishWord();
    else
      word += c;
  }
  finishWord();
  // The last line is pushed even when empty, so empty text gives one empty line and widest 0.
  lines.push_back(line);
  best = std::max(best, lineWidth);
  if (widest) *widest = best;
  return lines;
}

bool CInfoPopup::ScreenPosition(const Ogre::Camera* camera, const Ogre::Vector3& point, float W,
                                float H, Ogre::Vector2* out) {
  *out = Ogre::Vector2::ZERO;
  if (!camera) return false;
  const Ogre::Vector4 clip =
      camera->getProjectionMatrix() * (camera->getViewMatrix() * Ogre::Vector4(point));
  // Behind the eye the division turns the point around: there is no place
  // on the screen for it.
  if (clip.w <= kEpsilon) return false;
  // Normalised X and Y run -1..1, and Y is flipped so that +1 is pixel row 0. Example: X = 0.5
  // with W = 800 gives 800 × 0.75 = 600.
  const float X = clip.x / clip.w, Y = clip.y / clip.w;
  *out = Ogre::Vector2(W * (0.5f + 0.5f * X), H * (0.5f - 0.5f * Y));
  return true;
}

float CInfoPopup::FacingAlpha(const Ogre::Vector3& point, const Ogre::Vector3& eye) {
  const Ogre::Vector3 toEye = eye - point;
  // Without a direction (the object at the centre, or the eye on it) the
  // object counts as facing.
  if (toEye.squaredLength() < kEpsilon || point.squaredLength() < kEpsilon) return 1.0f;
  const float facing = toEye.normalisedCopy().dotProduct(point.normalisedCopy());
  // Takes the cosine between the point's direction from the origin and its direction to the eye. A
  // cosine of 0.75 or more is fully opaque and negatives give 0. Example: 0.1875 / 0.75 = 0.25,
  // whose square root is 0.5.
  return std::sqrt(std::clamp(facing / 0.75f, 0.0f, 1.0f));
}

void CInfoPopup::SetColour(const Ogre::ColourValue& colour) {
  m_Colour = colour;
  for (const Ogre::MaterialPtr& material : m_Materials) {
    if (!material || material->getNumTechniques() == 0) continue;
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    if (!pass || !pass->hasFragmentProgram()) continue;
    Ogre::GpuProgramParametersSharedPtr params = pass->getFragmentProgramParameters();
    if (params->_findNamedConstantDefinition("colour"))
      params->setNamedConstant("colour", colour);
  }
}

void CInfoPopup::Show(int objectId, const Ogre::Vector3& position) {
  // The hide callback runs first, so the previous selection is released even when the new object
  // turns out to have no description.
  if (m_HideCallback) m_HideCallback();
  CObjectsDB* db = CObjectsDB::getSingletonPtr();
  ObjectInfo info;
  EarthObject object;
  if (db) {
    info = db->GetObjectInfo(objectId, false);
    db->GetEarthObject(objectId, object);
  }
  // An object without a description has nothing to show.
  if (info.shortDescription.empty()) {
    m_pOverlay->hide();
    return;
  }
  m_pOverlay->show();
  m_Position = position;

  const float f = static_cast<float>(m_pFont->m_FontSize);
  const float w = m_pText->GetTextWidth(m_TextSize, info.shortDescription);
  // The wrap width grows with the square root of the text's whole width. Example: w = 600, f = 16,
  // size 1 give floor(sqrt(9600)) = 97, times sqrt(6) ≈ 237.6 pixels, about three lines.
  const float target = std::floor(std::sqrt(w * f * m_TextSize)) * std::sqrt(6.0f);
  float widest = 0.0f;
  m_Lines = LayoutLines(info.shortDescription, target,
                        [this](const std::wstring& t) { return m_pText->GetTextWidth(m_TextSize, t); },
                        &widest);
  // The text is measured in screen pixels, the panel in the units of its
  // overlay, which is drawn at the overlay scale: the margins scale with
  // the panel, and the text fits it at every scale.
  const float scale = m_OverlayScale > kEpsilon ? m_OverlayScale : 1.0f;
  // 30 and 27 are the panel margins around the text block, which update insets by 15 and 12 scaled
  // units.
  const float panelW = widest / scale + 30.0f;
  const float panelH = f * static_cast<float>(m_Lines.size()) * m_TextSize / scale + 27.0f;
  m_pPanel->setDimensions(panelW, panelH);
  // The pointer sits under the panel, overlapping it by one unit. m_PointerOffset runs from the
  // panel top to the pointer's bottom, which update puts on the point.
  m_PointerOffset = m_pPointer->getHeight() + panelH - 1.0f;
  m_pPointer->setTop(panelH - 1.0f);
  m_HideTimer.Restart(0.0f);
  Ogre::ColourValue colour = db ? db->GetInfoColorForType(info.typeID) : Ogre::ColourValue::White;
  colour.a = 0.0f;
  SetColour(colour);
  colour.a = 1.0f;
  SetColour(colour);

  Ogre::Vector2 p = Ogre::Vector2::ZERO;
  float viewportW = 0.0f;
  if (m_pCamera && m_pCamera->getViewport()) {
    Ogre::Viewport* vp = m_pCamera->getViewport();
    viewportW = static_cast<float>(vp->getActualWidth());
    // A point behind the eye is off the screen as well.
    if (!ScreenPosition(m_pCamera, position, viewportW, static_cast<float>(vp->getActualHeight()), &p))
      p = Ogre::Vector2(-1.0f, -1.0f);
  }
  const float screenW = panelW * scale;
  // Opens leftward when the object asks for it and there is room on the left, or whenever the
  // balloon would pass the right edge. With no viewport the width stays 0, so it flips.
  m_Flipped = (object.captionOnLeft && p.x - screenW > 0.0f) || p.x + screenW > viewportW;
  auto* pointer = static_cast<Ogre::PanelOverlayElement*>(m_pPointer);
  if (m_Flipped) {
    pointer->setUV(1, 0, 0, 1);
    m_pPointer->setLeft(panelW - m_pPointer->getWidth());
  } else {
    pointer->setUV(0, 0, 1, 1);
    m_pPointer->setLeft(0.0f);
  }
  if (m_PositionCallback) m_PositionCallback(p);
  m_FractionX = m_FractionY = 0.0f;
  m_SnapPending = true;
}

void CInfoPopup::Hide() {
  HideKeepingSelection();
  if (m_HideCallback) m_HideCallback();
}

void CInfoPopup::HideKeepingSelection() {
  m_pOverlay->hide();
  m_pText->Clear();
  m_pText->Update();
}

void CInfoPopup::update(Ogre::Viewport* viewport) {
  if (!m_pCamera) {
    // Said once: the scene gives the camera before its first frame.
    if (!m_CameraMissingLogged && Ogre::LogManager::getSingletonPtr()) {
      Ogre::LogManager::getSingleton().logMessage(
          "ERROR: It needs to setup camera before CInfoPopup::update calling");
    }
    m_CameraMissingLogged = true;
    return;
  }
  if (!IsVisible()) return;
  const float W = static_cast<float>(viewport->getActualWidth());
  const float H = static_cast<float>(viewport->getActualHeight());
  Ogre::Vector2 p;
  const bool onScreen = ScreenPosition(viewport->getCamera() ? viewport->getCamera() : m_pCamera,
                                       m_Position, W, H, &p);
  m_pPanel->setHorizontalAlignment(Ogre::GHA_LEFT);
  m_pPanel->setVerticalAlignment(Ogre::GVA_TOP);
  float y = p.y - m_PointerOffset * m_OverlayScale;
  float x = m_Flipped ? p.x - m_pPanel->getWidth() * m_OverlayScale : p.x;
  // The first position's fraction is saved and subtracted from then on: x = 100.4 saves 0.4 and
  // draws at 100, and later positions shift by the same 0.4.
  if (m_SnapPending) {
    m_FractionX = x - std::floor(x);
    m_FractionY = y - std::floor(y);
    m_SnapPending = false;
  }
  x -= m_FractionX;
  y -= m_FractionY;
  const float cx = W * 0.5f, cy = H * 0.5f;
  const float scale = m_OverlayScale > kEpsilon ? m_OverlayScale : 1.0f;
  // The overlay is drawn scaled about the viewport centre, so pixels are mapped back. Example: W
  // 800, scale 2, x 600 give (600 − 400) / 2 + 400 = 500.
  m_pPanel->setPosition((x - cx) / scale + cx, (y - cy) / scale + cy);

  // A point behind the eye is turned away.
  const float alpha = onScreen ? FacingAlpha(m_Position, m_pCamera->getDerivedPosition()) : 0.0f;
  if (std::fabs(alpha - m_Colour.a) > kEpsilon) {
    Ogre::ColourValue colour = m_Colour;
    colour.a = alpha;
    SetColour(colour);
  }
  // The hide timer runs only while the balloon is fully transparent, so m_HideTime counts the time
  // spent turned away or off screen.
  if (alpha > kEpsilon) m_HideTimer.Restart(0.0f);
  if (m_HideTimer.GetElapsed() > m_HideTime) {
    Hide();
    return;
  }
  m_pText->Clear();
  if (alpha >= kEpsilon) {
    const float lineHeight = static_cast<float>(m_pFont->m_FontSize) * m_TextSize;
    float ty = y + 12.0f * scale;
    for (const std::wstring& line : m_Lines) {
      m_pText->AddText(x + 15.0f * scale, ty, line, Ogre::ColourValue(0, 0, 0, alpha), m_TextSize, false,
                       0.0f, 0.0f);
      ty += lineHeight;
    }
  }
  m_pText->Update();
}
