// The screen fader: darkens the whole window with a full-screen quad and
// brightens it again, runs a callback at the darkest moment and, while it
// runs, draws its text centred at given points with the fade's opacity.
#pragma once

#include <OgreColourValue.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Power/PowerManager.h"
#include "Engine/Power/ScaledTimer.h"

namespace Ogre {
class Pass;
class Rectangle2D;
class SceneManager;
class TextureUnitState;
}  // namespace Ogre

class TextureFont;
class TextureText;

class CFader : public CPowerManagerObject {
 public:
  // One text drawn over the fade.
  struct FaderText {
    std::shared_ptr<TextureText> text;  // limited to one window by its visibility mask
    float x;                            // centre, in pixels of the window
    float y;
    Ogre::ColourValue colour;           // its alpha follows the fade
    float size;
  };

  // Builds the quad with the material "Materials/Fader", attached to the
  // scene manager's root node; the fader starts idle and invisible.
  explicit CFader(Ogre::SceneManager* sceneManager);
  // Detaches and deletes the quad.
  ~CFader() override;
  CFader(const CFader&) = delete;
  CFader& operator=(const CFader&) = delete;

  void SetCallback(std::function<void()> callback) { m_OnCovered = std::move(callback); }
  // Begins a fade from transparent, also during a running one.
  void Start();
  // Once a frame.
  void Update();
  // Makes text the fader's text and adds a screen text of it, centred at
  // (x, y), drawn with the font in render queue group 105 in the windows of
  // the visibility mask, in the given colour and size.
  void AddText(float x, float y, TextureFont* font, const std::wstring& text,
               unsigned visibilityMask, const Ogre::ColourValue& colour = Ogre::ColourValue::White,
               float size = 0.5f);

  bool IsAnimating() override { return m_Running; }
  bool IsBusy() override { return false; }

  float m_FadeSpeed;          // progress per second
  float m_Progress = 0.0f;    // 0 transparent .. 1 black
  bool m_Running;
  bool m_FadingIn;            // progress rises toward black
  bool m_CallbackPending;     // black was reached; the callback runs next update
  std::function<void()> m_OnCovered;
  Ogre::Pass* m_Pass = nullptr;
  Ogre::TextureUnitState* m_TextureUnit = nullptr;
  Ogre::Rectangle2D* m_Quad = nullptr;
  CScaledTimer m_Timer;  // its speed scales the fade step
  std::vector<FaderText> m_Texts;
  std::wstring m_Text;
  Ogre::SceneManager* m_pSceneManager;
};
