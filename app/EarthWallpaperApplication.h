// The product: the Quillmere screensaver and animated wallpaper.
#pragma once

#include "app/ScreensaverApp.h"
#include "earth/Earth.h"

#include <OgreTimer.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Ogre {
class Archive;
}  // namespace Ogre

class RectFader;
class SplashScreen;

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
  void InitSound() override;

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
  // The tour's pace: the speed of the tour camera's two clocks.
  void SetRotationSpeed(float speed);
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

 protected:
  // The scene object comes right after the base classes, so that it is
  // built before and destroyed after every other member.
  CEarth m_Earth;
  UINT m_SettingsMessage = 0;
  int m_MusicVolume = 0;
  int m_ScreenWidth = 1024;
  int m_ScreenHeight = 768;
  std::shared_ptr<Ogre::Archive> m_StartupArchive;
  bool m_ShaderModel4 = false;
  // 1 plain, 2 day and night, 3 scattering: the lighting the graphics
  // settings allow.
  int m_QualityLevel = 1;
  float m_RotationSpeed = 0.15f;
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
