#include "app/EarthWallpaperApplication.h"

CEarthWallpaperApplication::CEarthWallpaperApplication(const std::string& commandLine)
    : CScreensaverApp(commandLine) {
  m_ProductName = "Quillmere";
  m_ScreensaverTitle = m_ProductName + " 3D Screensaver";
  m_WallpaperTitle = m_ProductName + " 3D Animated Wallpaper";
  m_Version = "1.0";
  m_ScreenWidth = 1024;
  m_ScreenHeight = 768;
  m_ClickDelay = GetDoubleClickTime() / 2;
}

CEarthWallpaperApplication::~CEarthWallpaperApplication() = default;

LRESULT CEarthWallpaperApplication::MsgProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  return CScreensaverApp::MsgProc(window, message, wParam, lParam);
}

// The scene is not loaded yet: the windows stay black.
void CEarthWallpaperApplication::LoadScene() {}
void CEarthWallpaperApplication::ShutdownScene() {}
void CEarthWallpaperApplication::UpdateScene() {}
void CEarthWallpaperApplication::InitSound() {}
