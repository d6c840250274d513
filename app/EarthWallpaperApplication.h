// The product: the Quillmere screensaver and animated wallpaper.
#pragma once

#include "app/ScreensaverApp.h"

#include <OgreTimer.h>

class CEarthWallpaperApplication : public CScreensaverApp {
 public:
  explicit CEarthWallpaperApplication(const std::string& commandLine);
  ~CEarthWallpaperApplication() override;

  LRESULT MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void LoadScene() override;
  void ShutdownScene() override;
  void UpdateScene() override;
  void InitSound() override;

 protected:
  int m_ScreenWidth = 1024;
  int m_ScreenHeight = 768;
  unsigned m_ClickDelay = 0;
  Ogre::Timer m_EngineTimer;
};
