// The balloon beside a clicked object: a tinted panel with a pointer toward
// the object and its short description, word-wrapped into a block about six
// times as wide as high. It fades as the object turns away from the camera
// and hides once the object has stayed turned away for the hide time.
#pragma once

#include <OgreColourValue.h>
#include <OgreMaterial.h>
#include <OgreRenderTargetListener.h>
#include <OgreVector.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Power/ScaledTimer.h"

namespace Ogre {
class Camera;
class Overlay;
class OverlayContainer;
class OverlayElement;
class SceneManager;
class Viewport;
}  // namespace Ogre

class TextureFont;
class TextureText;
class CInfoPopup;

class CInfoPopupUpdateListener : public Ogre::RenderTargetListener {
 public:
  explicit CInfoPopupUpdateListener(CInfoPopup* popup) : m_pPopup(popup) {}
  void preViewportUpdate(const Ogre::RenderTargetViewportEvent& event) override;

  CInfoPopup* m_pPopup;
};

class CInfoPopup {
 public:
  // Finds the overlay "Popup", its container "popup" and the container's
  // child "pointer"; throws std::runtime_error when one is missing.
  explicit CInfoPopup(Ogre::SceneManager* sceneManager);
  ~CInfoPopup();
  CInfoPopup(const CInfoPopup&) = delete;
  CInfoPopup& operator=(const CInfoPopup&) = delete;

  // Opens the balloon for the object of the objects database at the scene
  // point; an object the database does not know is not shown.
  void Show(int objectId, const Ogre::Vector3& position);
  // Takes the balloon and its text off the screen and ends the selection
  // (the hide callback).
  void Hide();
  // Takes the balloon and its text off the screen only: its object stays
  // selected, and showing the overlay again brings the same balloon back.
  void HideKeepingSelection();
  // Places, fades and draws the balloon for the viewport.
  void update(Ogre::Viewport* viewport);
  bool IsVisible() const;
  // How long the balloon stays while its object faces away, in seconds.
  void SetHideTime(float seconds) { m_HideTime = seconds; }
  // One listener for a render window; the popup keeps it.
  CInfoPopupUpdateListener* AddListener();

  // Word-wraps text into lines of at most target pixels where words allow
  // (a longer word stands alone); width measures a piece of text. Answers
  // the lines and the widest line's width.
  static std::vector<std::wstring> LayoutLines(const std::wstring& text, float target,
                                               const std::function<float(const std::wstring&)>& width,
                                               float* widest);
  // The pixel position of a scene point in a W x H viewport of the camera;
  // false when the point lies behind the camera or there is no camera.
  static bool ScreenPosition(const Ogre::Camera* camera, const Ogre::Vector3& point, float W,
                             float H, Ogre::Vector2* out);
  // How much the object at point (from the globe's centre) faces the
  // camera at eye: 0 turned away .. 1 facing.
  static float FacingAlpha(const Ogre::Vector3& point, const Ogre::Vector3& eye);

  Ogre::Overlay* m_pOverlay = nullptr;
  Ogre::OverlayContainer* m_pPanel = nullptr;
  Ogre::OverlayElement* m_pPointer = nullptr;
  std::vector<Ogre::MaterialPtr> m_Materials;
  std::vector<std::wstring> m_Lines;
  Ogre::Camera* m_pCamera = nullptr;
  Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
  float m_PointerOffset = 0.0f;
  float m_FractionX = 0.0f, m_FractionY = 0.0f;
  bool m_SnapPending = false;
  CScaledTimer m_HideTimer;
  float m_HideTime = 10.0f;
  Ogre::ColourValue m_Colour = Ogre::ColourValue::White;
  bool m_Flipped = false;
  float m_OverlayScale = 1.0f;
  float m_TextSize = 1.0f;
  std::list<std::unique_ptr<CInfoPopupUpdateListener>> m_Listeners;
  std::function<void()> m_HideCallback;
  std::function<void(const Ogre::Vector2&)> m_PositionCallback;
  std::shared_ptr<TextureText> m_pText;
  std::shared_ptr<TextureFont> m_pFont;

 private:
  void SetColour(const Ogre::ColourValue& colour);
  bool m_CameraMissingLogged = false;
};
