// The product: the Quillmere screensaver and animated wallpaper.
#pragma once

#include "app/ScreensaverApp.h"
#include "earth/Earth.h"

#include <OgreColourValue.h>
#include <OgreTimer.h>
#include <OgreVector.h>

#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <vector>
#include <functional>
#include <string>

namespace Ogre {
class Archive;
}  // namespace Ogre

class CButtonViewportUpdateListener;
class CInfoPopup;
class COverlayButton;
class COverlayPanel;
class COverlayCompass;
class COverlayToggleButton;
class RectFader;
struct GuiState;
class SplashScreen;
class TextureFont;
class TextureText;

// The key code of the scene's key events for a virtual key; 0 for keys
// without one.
int VirtualKeyToKeyCode(unsigned short virtualKey);

// Why the zip archive at path cannot be read (missing, cut short, not a zip
// at all), or an empty text when it opens.
std::string ZipArchiveProblem(const std::string& path);

class CEarthWallpaperApplication : public CScreensaverApp {
 public:
  explicit CEarthWallpaperApplication(const std::string& commandLine);
  ~CEarthWallpaperApplication() override;

  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Brings the engine up and builds the scene, with the splash on screen
  // meanwhile; once, while the device objects are initialised.
  void LoadScene() override;
  void ShutdownScene() override;
  // Once per drawn frame: the start-up fade, then one frame rendered while
  // the application mutex is held.
  void UpdateScene() override;
  // Adds the music: the built-in track, or the user's playlist.
  void InitSound() override;
  // Once per drawn frame: starts the music, fades it in over the first
  // 1.5 s after loading, keeps it at the volume setting and drives the
  // player.
  void UpdateMusic();

  // Pointer input of the interactive mode.
  void OnMouseDrag(HWND window, int x, int y);
  // A left click on the globe: counted into single, double and triple
  // clicks; each waits m_ClickDelay for the next before its action runs.
  void OnClick(HWND window, LPARAM lParam);
  // Runs the pending click action once its delay has passed; on the main
  // thread, between frames.
  void RunDueClick(DWORD now);
  // Follows the scene's interactive mode: the frame rate and the camera
  // lock at its start.
  void UpdateInteractiveMode();

  // Turns the user's settings into the scene's state, once at start; it also
  // puts the scene into the product's mode.
  void ApplySettings();
  // A setting changed by the screensaver module in the running viewer:
  // checked against its id's range (out-of-range ids and values are refused
  // or held to the range), then applied to the scene.
  void ApplyLiveSetting(unsigned id, int value);
  // The tour's pace: the speed of the tour camera's two clocks.
  void SetRotationSpeed(float speed);
  void SetLensFlaresBrightness(float brightness);
  // Stores an int setting in the tree and in the settings store.
  void SaveIntSetting(const std::wstring& name, int value);
  // The system font, its screen text and one screen text per window.
  void CreateSystemFont();
  void ReleaseScreenTexts();
  // The help texts' scale and colour follow the tuning tree.
  void LinkHelpTextParameters();
  // "Loading..." at the centre of every window, for the next frame.
  void DrawLoadingText();
  // Adds the text to every window's screen text at the point that position
  // gives for the window's width and height.
  void AddTextToWindows(float anchorX, float anchorY, const std::wstring& text,
                        const Ogre::ColourValue& colour, float size,
                        const std::function<Ogre::Vector2(int, int)>& position);
  // The caption in the top-right corner while the scene is interactive.
  void DrawInteractiveModeText();
  // The buttons of interactive mode; a button whose overlay or materials
  // are missing is left out.
  void CreateOverlayButtons();
  // The buttons' toggled and enabled states from the scene's.
  void RefreshToggleButtons();
  void UpdateGridButton();
  void ReleaseOverlayButtons();
  // The grid button: hides the layers over the globe while held.
  void HideLayersForGrid();
  void RestoreLayersAfterGrid();
  // The resolution scale of the current monitor, 1 without one.
  float CurrentResolutionScale() const;
  // The balloon takes the monitor's resolution scale.
  void ApplyPopupScale();
  bool GridShown() const;
  bool CurrentsShown() const;
  // The popup's anchor off the monitor re-aims the camera at its object.
  void OnPopupPosition(const Ogre::Vector2& anchor);
  // The options that the scene's creation reads.
  void BuildStartupOptions(std::map<std::string, std::string>& options);
  // The program windows that show the scene, for the engine.
  void FillRenderWindowList();
  // Starts the splash in the windows that show it.
  void ShowSplash();

  CEarth& GetEarth() { return m_Earth; }
  std::mutex& GetAppMutex() { return m_AppMutex; }
  SplashScreen* GetSplash() const { return m_pSplash.get(); }
  RectFader* GetRectFader() const { return m_pRectFader.get(); }
  bool IsSceneLoaded() const { return m_SceneLoaded; }
  bool IsShaderModel4() const { return m_ShaderModel4; }
  int GetQualityLevel() const { return m_QualityLevel; }
  float GetRotationSpeed() const { return m_RotationSpeed; }
  float GetLensFlaresBrightness() const { return m_LensFlaresBrightness; }
  float GetFontScale() const { return m_FontScale; }
  int GetModeIndex() const { return m_ModeIndex; }
  bool IsCursorHidden() const { return m_CursorHidden; }
  GuiState* GetGui() const { return m_pGui.get(); }
  COverlayToggleButton* GetMapButton() const { return m_pMapButton.get(); }
  COverlayButton* GetGridButton() const { return m_pGridButton.get(); }
  COverlayToggleButton* GetLockButton() const { return m_pLockButton.get(); }
  COverlayToggleButton* GetDayNightButton() const { return m_pDayNightButton.get(); }
  COverlayButton* GetCloseButton() const { return m_pCloseButton.get(); }
  COverlayCompass* GetOverlayCompass() const { return m_pOverlayCompass.get(); }
  bool IsGridHeld() const { return m_GridHeld; }
  CInfoPopup* GetPopup() const { return m_pPopup.get(); }
  // Opens or closes the balloon as the scene's selection asks.
  void FollowSelection();
  const std::vector<std::shared_ptr<TextureText>>& GetWindowTexts() const { return m_WindowTexts; }

 protected:
  // The scene object comes right after the base classes, so that it is
  // built before and destroyed after every other member.
  CEarth m_Earth;
  UINT m_SettingsMessage = 0;
  int m_MusicVolume = 0;
  bool m_bMusicStartPending = true;
  int m_ScreenWidth = 1024;
  int m_ScreenHeight = 768;
  std::shared_ptr<Ogre::Archive> m_StartupArchive;
  bool m_ShaderModel4 = false;
  // 1 plain, 2 day and night, 3 scattering: the lighting the graphics
  // settings allow.
  int m_QualityLevel = 1;
  float m_RotationSpeed = 0.15f;
  float m_FontScale = 0.5f;
  float m_LensFlaresBrightness = 1.0f;
  int m_ModeIndex = 0;
  // The modes that live id 0 switches to; this product has none, and an
  // empty name switches nothing.
  std::string m_ModeNames[2];
  std::unique_ptr<TextureFont> m_pSystemFont;
  std::unique_ptr<GuiState> m_pGui;
  std::unique_ptr<COverlayToggleButton> m_pMapButton;
  std::unique_ptr<COverlayButton> m_pGridButton;
  std::shared_ptr<COverlayCompass> m_pOverlayCompass;
  std::unique_ptr<COverlayToggleButton> m_pLockButton;
  std::unique_ptr<COverlayToggleButton> m_pDayNightButton;
  std::unique_ptr<COverlayButton> m_pCloseButton;
  std::unique_ptr<CInfoPopup> m_pPopup;
  // The link of "Balloon.HideTime" to the balloon, while there is one.
  std::optional<TuningControl::LinkId1> m_PopupHideTimeLink;
  std::unique_ptr<COverlayPanel> m_pPopupPanel;
  // The object the balloon shows, 0 for none.
  int m_ShownPopupID = 0;
  bool m_SavedPopupVisible = false;
  std::vector<COverlayButton*> m_PlacedButtons;
  std::unique_ptr<CButtonViewportUpdateListener> m_pButtonListener;
  int m_AlternativeMapType = 3;
  // What the held grid button hid; a live setting of one of these layers
  // while it is held changes what the release brings back.
  bool m_GridHeld = false;
  bool m_SavedNamesVisible = false;
  bool m_SavedGridVisible = false;
  bool m_SavedCurrentsVisible = false;
  bool m_SavedCloudsVisible = false;
  std::vector<std::shared_ptr<TextureText>> m_WindowTexts;
  bool m_SceneLoaded = false;
  bool m_CursorHidden = true;
  HCURSOR m_DragCursor = nullptr;
  bool m_RotateAboutAnchor = true;
  std::unique_ptr<RectFader> m_pRectFader;
  std::shared_ptr<SplashScreen> m_pSplash;
  std::mutex m_AppMutex;
  unsigned m_ClickDelay = 0;
  // The click sequence: its length so far and the action of its last click,
  // due at m_ClickDue (timeGetTime milliseconds).
  int m_ClickCount = 0;
  bool m_ClickPending = false;
  DWORD m_ClickDue = 0;
  int m_ClickX = 0;
  int m_ClickY = 0;
  int m_LastX = -1;
  int m_LastY = -1;
  float m_PointerX = 0.0f;
  float m_PointerY = 0.0f;
  float m_RightAnchorX = 0.5f;
  float m_RightAnchorY = 0.5f;
  CScaledTimer m_MoveTimer;
  bool m_WasNotInteractive = true;
  DWORD m_SceneLoadedAt = 0;
  Ogre::Timer m_EngineTimer;
};
