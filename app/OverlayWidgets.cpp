/*
 * Implements overlay buttons placed in viewport pixels. Each button wraps the first 2D element of
 * a named overlay and swaps its material among normal, highlighted, disabled and, for toggles,
 * toggled variants found by name suffix. A viewport listener positions every listed button before
 * each viewport draw with the same Place that the button hit test uses. The panel hit test works
 * from the element's derived overlay position instead, and the compass also turns its arrow
 * texture.
 */
#include "app/OverlayWidgets.h"

#include <OgreMaterialManager.h>
#include <OgreOverlay.h>
#include <OgreOverlayContainer.h>
#include <OgreOverlayManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <OgreViewport.h>

#include <stdexcept>

namespace {

bool MaterialExists(const std::string& name) {
  return Ogre::MaterialManager::getSingleton().resourceExists(name);
}

}  // namespace

Ogre::Vector2 PlaceButton(float W, float H, float w, float h, const Ogre::Vector2& anchor,
                          const Ogre::Vector2& offset) {
  // The anchor is a fraction of the viewport, the offset is in viewport heights on both axes, and
  // the result is the top-left corner that centres a w × h element there. Example: W 1000, H 500,
  // anchor (1, 0), offset (-0.1, 0.1) and a 40 × 40 element give x = 1000 − 50 − 20 = 930 and y =
  // 50 − 20 = 30.
  return Ogre::Vector2(W * anchor.x + H * offset.x - w * 0.5f, H * (anchor.y + offset.y) - h * 0.5f);
}

COverlayButton::COverlayButton(const std::string& overlayName) {
  m_pOverlay = Ogre::OverlayManager::getSingleton().getByName(overlayName);
  if (!m_pOverlay) throw std::runtime_error("No overlay " + overlayName);
  const auto& roots = m_pOverlay->get2DElements();
  if (roots.empty()) throw std::runtime_error("Overlay " + overlayName + " has no element");
  m_pElement = roots.front();
  m_NormalMaterial = m_pElement->getMaterialName();
  const std::string highlighted = m_NormalMaterial + "_highlighted";
  // A missing _highlighted material falls back to the normal one. A missing _disabled material
  // leaves the field empty, and SetEnabled(false) then keeps the current material.
  m_HighlightedMaterial = MaterialExists(highlighted) ? highlighted : m_NormalMaterial;
  const std::string disabled = m_NormalMaterial + "_disabled";
  if (MaterialExists(disabled)) m_DisabledMaterial = disabled;
}

Ogre::Vector2 COverlayButton::Place(float W, float H) const {
  return PlaceButton(W, H, m_pElement->getWidth(), m_pElement->getHeight(), m_Anchor, m_Offset);
}

bool COverlayButton::IsVisible() const { return m_pOverlay->isVisible(); }

// Bounds are inclusive and use the same placement as the viewport listener, and a hidden overlay
// never takes a hit.
bool COverlayButton::HitTest(float x, float y, float W, float H) {
  if (!IsVisible()) return false;
  const Ogre::Vector2 p = Place(W, H);
  return x >= p.x && x <= p.x + m_pElement->getWidth() && y >= p.y &&
         y <= p.y + m_pElement->getHeight();
}

void COverlayButton::OnClick() {
  if (m_Click) m_Click();
}

void COverlayButton::OnPress() {
  if (!m_Enabled) return;
  m_pElement->setMaterialName(m_HighlightedMaterial);
  if (m_Press) m_Press();
}

void COverlayButton::OnRelease() {
  if (!m_Enabled) return;
  m_pElement->setMaterialName(m_NormalMaterial);
  if (m_Release) m_Release();
}

void COverlayButton::Show() { m_pOverlay->show(); }

void COverlayButton::Hide() { m_pOverlay->hide(); }

// Scales the current size, so calls compound: factor 2 twice makes the element four times as
// large.
void COverlayButton::SetScale(float factor) {
  m_pElement->setDimensions(m_pElement->getWidth() * factor, m_pElement->getHeight() * factor);
}

void COverlayButton::SetEnabled(bool enabled) {
  m_Enabled = enabled;
  if (enabled)
    m_pElement->setMaterialName(m_NormalMaterial);
  else if (!m_DisabledMaterial.empty())
    m_pElement->setMaterialName(m_DisabledMaterial);
}

// Unlike the highlighted and disabled variants, both toggled materials are required, and the
// constructor throws when either is absent.
COverlayToggleButton::COverlayToggleButton(const std::string& overlayName)
    : COverlayButton(overlayName) {
  m_ToggledMaterial = m_NormalMaterial + "_toggled";
  m_ToggledHighlightedMaterial = m_HighlightedMaterial + "_toggled";
  for (const std::string* name : {&m_ToggledMaterial, &m_ToggledHighlightedMaterial}) {
    if (!MaterialExists(*name)) throw std::runtime_error("No material " + *name);
  }
}

// The click callback sees the state before the flip. While disabled, neither the callback nor the
// flip happens.
void COverlayToggleButton::OnClick() {
  if (!m_Enabled) return;
  if (m_Click) m_Click();
  m_Toggled = (m_Toggled + 1) % 2;
  UpdateMaterial();
}

// The material finally set depends on the toggled state, and m_Pressed lets UpdateMaterial keep
// the highlight when a click flips the state while held.
void COverlayToggleButton::OnPress() {
  if (!m_Enabled) return;
  m_pElement->setMaterialName(m_HighlightedMaterial);
  if (m_Press) m_Press();
  m_pElement->setMaterialName(m_Toggled ? m_ToggledHighlightedMaterial : m_HighlightedMaterial);
  m_Pressed = true;
}

void COverlayToggleButton::OnRelease() {
  if (!m_Enabled) return;
  m_pElement->setMaterialName(m_NormalMaterial);
  if (m_Release) m_Release();
  m_pElement->setMaterialName(m_Toggled ? m_ToggledMaterial : m_NormalMaterial);
  m_Pressed = false;
}

void COverlayToggleButton::UpdateMaterial() {
  if (m_Toggled)
    m_pElement->setMaterialName(m_Pressed ? m_ToggledHighlightedMaterial : m_ToggledMaterial);
  else
    m_pElement->setMaterialName(m_Pressed ? m_HighlightedMaterial : m_NormalMaterial);
}

bool COverlayPanel::HitTest(float x, float y, float W, float H) {
  if (!IsVisible()) return false;
  Ogre::OverlayManager& manager = Ogre::OverlayManager::getSingleton();
  const float OW = static_cast<float>(manager.getViewportWidth());
  const float OH = static_cast<float>(manager.getViewportHeight());
  if (!(OW > 0.0f) || !(OH > 0.0f)) return false;
  const float s = H / OH;
  // An overlay drawn at a scale of its own is scaled about the centre of
  // the viewport it was laid out for.
  const float sx = m_pOverlay->getScaleX(), sy = m_pOverlay->getScaleY();
  // Derived left and top are fractions of the overlay's layout viewport OW × OH. They are scaled
  // about its centre by the overlay scale and then to pixels by H/OH, with the horizontal result
  // recentred on the actual width W.
  const float left = W * 0.5f + (m_pElement->_getDerivedLeft() * OW - OW * 0.5f) * sx * s;
  const float top = (OH * 0.5f + (m_pElement->_getDerivedTop() * OH - OH * 0.5f) * sy) * s;
  const float width = m_pElement->getWidth() * sx * s, height = m_pElement->getHeight() * sy * s;
  return x >= left && x <= left + width && y >= top && y <= top + height;
}

COverlayCompass::COverlayCompass(TuningControl* tuning, const std::string& overlayName)
    : CCompass(tuning), COverlayButton(overlayName) {
  for (const auto& [name, child] : m_pElement->getChildren()) {
    if (name == "Arrow") m_pArrow = child;
  }
}

void COverlayCompass::Update(Ogre::Camera* camera) {
  CCompass::Update(camera);
  if (!m_pArrow) return;
  const Ogre::MaterialPtr& material = m_pArrow->getMaterial();
  if (!material || material->getNumTechniques() == 0) return;
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  if (!pass || pass->getNumTextureUnitStates() == 0) return;
  // The arrow texture turns opposite to the compass angle, and goes back to 0 while the compass is
  // disabled.
  pass->getTextureUnitState(0)->setTextureRotate(
      Ogre::Radian(CCompass::m_Enabled ? -m_Angle : 0.0f));
}

void COverlayCompass::SetEnabled(bool enabled) {
  CCompass::SetEnabled(enabled);
  COverlayButton::SetEnabled(enabled);
}

void COverlayCompass::SetScale(float factor) {
  COverlayButton::SetScale(factor);
  if (m_pArrow)
    m_pArrow->setDimensions(m_pArrow->getWidth() * factor, m_pArrow->getHeight() * factor);
}

void CButtonViewportUpdateListener::preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) {
  const float W = static_cast<float>(event.source->getActualWidth());
  const float H = static_cast<float>(event.source->getActualHeight());
  for (COverlayButton* button : *m_pButtons) {
    button->m_pElement->setHorizontalAlignment(Ogre::GHA_LEFT);
    button->m_pElement->setVerticalAlignment(Ogre::GVA_TOP);
    const Ogre::Vector2 p = button->Place(W, H);
    button->m_pElement->setPosition(p.x, p.y);
  }
}
