#include "app/EarthWallpaperApplication.h"

#include <OgreArchive.h>
#include <OgreCamera.h>
#include <OgreRenderSystem.h>
#include <OgreRenderWindow.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreException.h>
#include <OgreZip.h>

#include <cstdlib>

#include "Engine/Fonts/TextureText.h"
#include "app/GraphicsCaps.h"
#include "app/OgreLogListener.h"
#include "app/RectFader.h"
#include "app/SplashScreen.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "shared/Format.h"

namespace {

// Opens a zip archive of the engine's kind without needing the engine's
// root: the archive stays usable before the engine starts and after it
// ends.
std::shared_ptr<Ogre::Archive> OpenZipArchive(const std::string& path) {
  static Ogre::ZipArchiveFactory factory;
  std::shared_ptr<Ogre::Archive> archive(factory.createInstance(path, true),
                                         [](Ogre::Archive* a) { factory.destroyInstance(a); });
  archive->load();
  return archive;
}

// The reason an exception gives.
std::string ReasonOf(const std::exception& e) {
  if (auto* ogre = dynamic_cast<const Ogre::Exception*>(&e)) return ogre->getDescription();
  return e.what();
}

// A damaged archive leaves the viewer as little to show as a missing one:
// the log says which and why, and the user hears of it the same way.
void RestartForDamagedArchive(const std::string& path, const std::string& reason) {
  LogLine(FormatString("Damaged resource archive %s: %s", path.c_str(), reason.c_str()));
  RestartToTellMissingResources();
}

// Ends the splash when the loading leaves, finished or failed.
struct SplashStopper {
  std::shared_ptr<SplashScreen>& splash;
  ~SplashStopper() {
    if (splash) splash->Stop();
  }
};

}  // namespace

std::string ZipArchiveProblem(const std::string& path) {
  try {
    OpenZipArchive(path);
  } catch (const std::exception& e) {
    std::string reason = ReasonOf(e);
    return reason.empty() ? "unreadable" : reason;
  }
  return std::string();
}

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

CEarthWallpaperApplication::~CEarthWallpaperApplication() {
  // Engine objects of this layer go while the engine still runs.
  m_pRectFader.reset();
}

LRESULT CEarthWallpaperApplication::MsgProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // A program window that went away (the wallpaper's host window closed)
  // gets no further frames.
  if (message == WM_DESTROY) m_Earth.stopRenderingInto(window);
  return CScreensaverApp::MsgProc(window, message, wParam, lParam);
}

// ---- scene loading ----------------------------------------------------------------------

void CEarthWallpaperApplication::BuildStartupOptions(std::map<std::string, std::string>& options) {
  options["values.txt"] = "values.txt";
  options["ShaderWaterEnabled"] = "True";
  switch (SettingInt(L"MapType")) {
    case 2:
      options["MapID"] = "Political";
      break;
    case 3:
      options["MapID"] = "Vegetation";
      break;
    default:
      options["MapID"] = "Geographical";
      break;
  }
  options["Language"] = WideToUtf8(GetLanguage());
}

void CEarthWallpaperApplication::FillRenderWindowList() {
  m_Earth.m_RenderWindows.clear();
  for (int i = 0; i < m_NumMonitors; ++i) {
    const Monitor& m = m_Monitors[i];
    if (!m_EnableMultiMonitorMode && i != m_CurMonitor) continue;
    if (!m.hMonitor || !m.hWnd) continue;
    BaseApplication::RenderWindowEntry entry;
    entry.window = m.hWnd;
    entry.width = m.rect.right - m.rect.left;
    entry.height = m.rect.bottom - m.rect.top;
    entry.fullScreen = !m_bWallpaperMode;
    m_Earth.m_RenderWindows.push_back(entry);
  }
}

void CEarthWallpaperApplication::ShowSplash() {
  std::string picture = "SplashScreen.png";
  std::string help = "SplashScreen_help_" + WideToUtf8(GetLanguage()) + ".png";
  if (m_bWallpaperMode) help.clear();
  m_pSplash = std::make_shared<SplashScreen>(picture, help, m_StartupArchive.get());
  for (int i = 0; i < m_NumMonitors; ++i) {
    const Monitor& m = m_Monitors[i];
    if (!m.hWnd) continue;
    if (!m_ShowBlackScreens || m_EnableMultiMonitorMode || m.DeviceNumber == m_CurMonitor) {
      m_pSplash->m_Windows.push_back(m.hWnd);
    }
  }
  m_pSplash->m_Colour = 0xFF32AB36u;
  m_pSplash->Show();
  // The windows' own painting must not cover the splash.
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CEarthWallpaperApplication::LoadScene() {
  m_SettingsMessage = RegisterWindowMessageW(L"ChangeWallpaperSettingsQuillmere");
  m_MusicVolume = SettingInt(L"MusicVolumePercentage");
  Translate(L"");

  const Monitor& current = m_Monitors[m_CurMonitor];
  m_ScreenWidth = current.rect.right - current.rect.left;
  m_ScreenHeight = current.rect.bottom - current.rect.top;
  const float w = static_cast<float>(m_ScreenWidth), h = static_cast<float>(m_ScreenHeight);
  g_ScreenSize = Ogre::Vector4(w, h, 1.0f / w, 1.0f / h);

  const std::string resources = LocateResources();
  LogLine(FormatString("Resources path: %s", resources.c_str()));
  // Without the scene's archive beside the start-up archive there is
  // nothing to show: tell the user as for a missing start-up archive.
  if (GetFileAttributesW(Utf8ToWide(resources + "/Resources.dat").c_str()) ==
      INVALID_FILE_ATTRIBUTES) {
    LogLine("Can't find SSS file");
    RestartToTellMissingResources();
  }
  const std::string scenePath = resources + "/Resources.dat";
  if (std::string problem = ZipArchiveProblem(scenePath); !problem.empty()) {
    RestartForDamagedArchive(scenePath, problem);
  }

  const std::string startupPath = resources + "/StartupResources.dat";
  try {
    m_StartupArchive = OpenZipArchive(startupPath);
  } catch (const std::exception& e) {
    RestartForDamagedArchive(startupPath, ReasonOf(e));
    throw;
  }
  ShowSplash();
  SplashStopper stopper{m_pSplash};

  m_Earth.setBasePath(resources);
  FillRenderWindowList();
  m_Earth.m_FSAA = static_cast<unsigned>(SettingInt(L"Antialiasing"));
  std::map<std::string, std::string> options;
  BuildStartupOptions(options);
  m_Earth.m_SunScale = static_cast<float>(m_ScreenHeight) / 1600.0f;
  const std::string language = WideToUtf8(GetLanguage());
  m_Earth.setLanguage(language);
  m_Earth.m_RussianText = language == "ru";

  m_Earth.go(&options);
  m_Earth.SetZoom(m_Earth.m_Zoom.load());

  for (const auto& [name, camera] : m_Earth.m_pSceneMgr->getCameras()) {
    camera->setAutoAspectRatio(true);
  }
  m_RotateAboutAnchor = false;
  m_ShaderModel4 = SupportsShaderModel4(m_Earth.m_pRoot->getRenderSystem()->getCapabilities());
  ApplySettings();
  if (m_Earth.m_pWindow) m_Earth.m_pWindow->setVSyncInterval(3);
  m_DragCursor = LoadCursorW(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)),
                             MAKEINTRESOURCEW(103));

  m_pRectFader = std::make_unique<RectFader>(m_Earth.m_pSceneMgr, 0.0f, 2.0f);
  if (!m_pRectFader->m_pNode) m_pRectFader->CreateRectangle();
  m_pRectFader->m_Timer.Restart(0.0f);
  m_pRectFader->m_pNode->setVisible(true, true);

  static bool loadingTextRead = false;
  if (!loadingTextRead) {
    loadingTextRead = true;
    for (const char* name : {"LoadingText.Color.r", "LoadingText.Color.g", "LoadingText.Color.b",
                             "LoadingText.Color.a"}) {
      m_Earth.GetParameter(name, 1.0f);
    }
    m_Earth.GetParameter("LoadingText.scale", 0.5f);
  }

  m_SceneLoaded = true;
  if (m_pSplash) m_pSplash->Stop();
}

void CEarthWallpaperApplication::ApplySettings() {
  m_Earth.ReloadEarthSceneIfNeeded();
  m_Earth.SetMode("Quillmere", m_Earth.m_pMap ? m_Earth.m_pMap->GetMapType() : 0);
  const bool highQuality = SettingInt(L"HighQualityGraphics") != 0;
  m_QualityLevel = !m_ShaderModel4 ? 1 : highQuality ? 3 : 2;
  m_Earth.SetLightingMode(SettingInt(L"DayNightEnabled") != 0 ? m_QualityLevel : 1);
  m_Earth.SetHighQualityGraphics(highQuality);
  m_Earth.SetGridVisible(SettingInt(L"EarthGrid") != 0, false);
}

void CEarthWallpaperApplication::ShutdownScene() { m_Earth.cleanup(); }

void CEarthWallpaperApplication::UpdateScene() {
  if (m_pRectFader) m_pRectFader->Update();
  std::lock_guard<std::mutex> lock(m_AppMutex);
  // The frame renders without dispatching the application's messages, so
  // nothing re-enters here while the mutex is held.
  m_Earth.renderOneFrame();
}

void CEarthWallpaperApplication::InitSound() {}
