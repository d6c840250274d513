// The buttons of interactive mode: engine overlays looked up by name, with
// hit testing, the material states for pressed, disabled and toggled, their
// handlers, scaling and placement on the screen.
#pragma once

#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <functional>
#include <string>
#include <vector>

#include "earth/Compass.h"

namespace Ogre {
class Overlay;
class OverlayContainer;
class OverlayElement;
}  // namespace Ogre

// Where a button of w x h pixels lies in a viewport of W x H: the anchor is
// a fraction of the viewport's width and height, the offset a fraction of
// its height, so that a row keeps its spacing on any aspect ratio. Answers
// the left and top edges.
Ogre::Vector2 PlaceButton(float W, float H, float w, float h, const Ogre::Vector2& anchor,
                          const Ogre::Vector2& offset);

// What the pointer dispatch talks to.
class CGuiBase {
 public:
  virtual ~CGuiBase() = default;
  virtual bool HitTest(float x, float y, float viewportWidth, float viewportHeight) = 0;
  virtual void OnClick() {}
  virtual void OnMouseEnter() {}
  virtual void OnMouseLeave() {}
  virtual void OnPress() {}
  virtual void OnRelease() {}
  virtual void OnMouseMove() {}
  virtual void Show() {}
  virtual void Hide() {}
};

class COverlayButton : public CGuiBase {
 public:
  using Handler = std::function<void()>;

  // Takes the named overlay and its first root element; throws
  // std::runtime_error when the overlay or its element does not exist.
  explicit COverlayButton(const std::string& overlayName);

  bool HitTest(float x, float y, float viewportWidth, float viewportHeight) override;
  void OnClick() override;
  void OnPress() override;
  void OnRelease() override;
  void Show() override;
  void Hide() override;
  virtual void SetClickHandler(Handler handler) { m_Click = std::move(handler); }
  virtual void SetPressHandler(Handler handler) { m_Press = std::move(handler); }
  virtual void SetReleaseHandler(Handler handler) { m_Release = std::move(handler); }
  // Multiplies the element's size by the factor.
  virtual void SetScale(float factor);
  // Enabled shows the normal material; disabled the disabled one when it
  // exists.
  void SetEnabled(bool enabled);
  bool IsVisible() const;
  // The element's place in a viewport of W x H by the anchor and offset.
  Ogre::Vector2 Place(float W, float H) const;

  Ogre::Overlay* m_pOverlay = nullptr;
  Ogre::OverlayContainer* m_pElement = nullptr;
  std::string m_NormalMaterial;
  std::string m_HighlightedMaterial;
  std::string m_DisabledMaterial;
  Handler m_Click, m_Press, m_Release;
  Ogre::Vector2 m_Anchor = Ogre::Vector2::ZERO;
  Ogre::Vector2 m_Offset = Ogre::Vector2::ZERO;
  bool m_Enabled = true;
};

class COverlayToggleButton : public COverlayButton {
 public:
  // Also requires the "_toggled" materials of the normal and highlighted
  // ones: a missing one throws std::runtime_error here rather than when the
  // button is first toggled.
  explicit COverlayToggleButton(const std::string& overlayName);

  void OnClick() override;
  void OnPress() override;
  void OnRelease() override;
  // The material of the toggled and pressed state.
  void UpdateMaterial();

  std::string m_ToggledMaterial;
  std::string m_ToggledHighlightedMaterial;
  int m_Toggled = 0;
  bool m_Pressed = false;
};

// A clickable panel: the information balloon's. Showing and hiding the
// widgets leaves it alone.
class COverlayPanel : public COverlayButton {
 public:
  using COverlayButton::COverlayButton;
  // The panel as the engine last drew it, brought into this viewport's
  // scale about the horizontal centre; nothing is hit before it was drawn.
  bool HitTest(float x, float y, float viewportWidth, float viewportHeight) override;
  void Show() override {}
  void Hide() override {}
};

// The scene's compass drawn as a button whose arrow turns with north.
class COverlayCompass : public CCompass, public COverlayButton {
 public:
  COverlayCompass(TuningControl* tuning, const std::string& overlayName);

  void Update(Ogre::Camera* camera) override;
  void SetEnabled(bool enabled) override;
  void SetScale(float factor) override;

  Ogre::OverlayElement* m_pArrow = nullptr;
};

// Places the buttons before each viewport is drawn.
class CButtonViewportUpdateListener : public Ogre::RenderTargetListener {
 public:
  explicit CButtonViewportUpdateListener(const std::vector<COverlayButton*>* buttons)
      : m_pButtons(buttons) {}
  void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

  const std::vector<COverlayButton*>* m_pButtons;
};

// The widgets of the pointer dispatch: the ones hit-tested, in order, the
// one under the pointer and the one the left button went down on.
struct GuiState {
  std::vector<CGuiBase*> widgets;
  CGuiBase* hovered = nullptr;
  CGuiBase* pressed = nullptr;
};
