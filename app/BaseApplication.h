// The viewer's framework on top of OGRE: it owns the engine (root, overlay
// system, the OpenGL 3+ render system, the render windows inside the
// program's windows, the scene manager "Main", viewports and the cameras of
// the extra windows, the two bitmap fonts, the screen text and the main
// tuning tree), brings it all up in one fixed order around the scene's
// createScene and tears it down again in its destructor.
//
// The per-frame side (frame clock, frame callbacks, frameStarted,
// frameRenderingQueued) comes from FrameHandler; renderOneFrame renders one
// frame for the application.
#pragma once

#include <OgreAny.h>
#include <OgreCommon.h>
#include <OgreViewport.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/TuningControl/TuningControl.h"
#include "Engine/TuningControl/TuningControlListener.h"
#include "app/FrameClock.h"
#include "app/PluginLoader.h"
#include "app/ProgressListener.h"
#include "platform/Window.h"

namespace Ogre {
class Camera;
class LogManager;
class Material;
class OverlaySystem;
class RenderWindow;
class Root;
class SceneManager;
}  // namespace Ogre

class CustomSceneManagerFactory;
class TextureFont;
class TextureText;

// A key of the keyboard: its code in the DirectInput scan-code numbering and
// the typed character (0 here).
struct KeyEvent {
  int key = 0;
  unsigned int text = 0;
};

// The material callbacks: pairs of a material name and what to do with the
// material; the screen text enters its "Font" material here. Created by the
// framework's constructor, deleted by its destructor.
using MaterialCallbackList =
    std::list<std::pair<std::string, std::function<void(Ogre::Material*)>>>;
extern MaterialCallbackList* g_pMaterialCallbacks;

// The scene loader's name map: names to shared entries, filled while scene
// meshes are built. Created by setup, deleted by the framework's destructor.
using SceneNameMap = std::map<std::string, std::shared_ptr<void>>;
extern SceneNameMap* g_pSceneNameMap;

// The window events of the engine's render windows.
class RenderWindowListener {
 public:
  virtual ~RenderWindowListener() = default;
  virtual void windowResized(Ogre::RenderWindow* window) = 0;
  virtual void windowClosed(Ogre::RenderWindow* window) = 0;
};

class BaseApplication : public FrameHandler,
                        public RenderWindowListener,
                        public Ogre::Any,
                        public TuningControl::CChangeHandler,
                        public Ogre::Viewport::Listener,
                        public CTuningControlListener {
 public:
  // One program window in which the engine renders.
  struct RenderWindowEntry {
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    bool fullScreen = false;
    Ogre::RenderWindow* renderWindow = nullptr;
    Ogre::Camera* camera = nullptr;
  };

  BaseApplication();
  ~BaseApplication() override;
  BaseApplication(const BaseApplication&) = delete;
  BaseApplication& operator=(const BaseApplication&) = delete;

  bool frameEnded(const Ogre::FrameEvent&) override { return true; }

  // Takes a copy of the options (when given), then runs setup. The caller
  // sets the base path and fills m_RenderWindows first.
  virtual bool go(const std::map<std::string, std::string>* options);
  // Renders one frame. The engine renders into the program's own windows
  // and has no windows of its own whose events it would pump; the
  // application's messages are never dispatched from inside a frame.
  virtual bool renderOneFrame();
  // Calls destroyScene.
  virtual void cleanup();
  virtual void setBasePath(const std::string& path);
  virtual void setLanguage(std::string code);
  virtual bool hook9() { return false; }
  virtual void hook10() {}
  virtual void hook11() {}
  virtual void hook12() {}
  virtual void hook13() {}
  virtual void setCamerasAspectRatio(float ratio);
  // resetTimers, addFrameCallback, removeFrameCallback: FrameHandler.
  // 1.5 up to 640 pixels wide, 1.35 to 800, 1.2 to 1024, 1.1 to 1280, else 1
  // (by the main render window's width).
  virtual float getUIScale();
  virtual bool setup();
  virtual bool configure();
  virtual void chooseSceneManager();
  virtual void createFrameListener();
  virtual void createScene() = 0;
  virtual void destroyScene() {}
  virtual void createViewports();
  // Reads m_ResourcesCfg; not part of the start-up, whose locations are fixed.
  virtual void setupResources();
  virtual void createResourceListener();
  virtual void loadResources();
  virtual bool keyPressed(const KeyEvent&) { return true; }
  virtual bool keyReleased(const KeyEvent&) { return true; }
  virtual bool keyRepeated(const KeyEvent&) { return true; }
  // updateFrame: FrameHandler.
  virtual bool hook33() { return false; }

  // RenderWindowListener
  void windowResized(Ogre::RenderWindow* window) override;
  void windowClosed(Ogre::RenderWindow* window) override;

  // TuningControl::CChangeHandler: nothing to do in the framework.
  void OnChange(TuningControl*, const std::string&, float*) override {}

  // The scale of getUIScale for a window width.
  static float UIScaleForWidth(unsigned int width);
  // The parameters of the render window inside a program window: the
  // window's X window as "externalWindowHandle", "FSAA" (with " [Quality]"
  // above 7), "vsync" "True" and "vsyncInterval" "2".
  static Ogre::NameValuePairList makeRenderWindowParams(HWND window, unsigned int fsaa);

  // Stops rendering into a program window that is gone (a wallpaper whose
  // host window disappeared): its render window is closed, so no frame
  // touches it again.
  void stopRenderingInto(HWND window);

  std::vector<RenderWindowEntry> m_RenderWindows;
  unsigned int m_FSAA = 0;
  Ogre::Root* m_pRoot = nullptr;
  Ogre::OverlaySystem* m_pOverlaySystem = nullptr;
  Ogre::LogManager* m_pLogManager = nullptr;
  std::string m_BasePath;
  PluginLoader m_PluginLoader;
  std::shared_ptr<CustomSceneManagerFactory> m_pSceneManagerFactory;
  std::map<std::string, std::string> m_Options;
  Ogre::Camera* m_pCamera = nullptr;
  Ogre::SceneManager* m_pSceneMgr = nullptr;
  // m_pWindow, m_pTimer: FrameHandler.
  std::string m_BaseDir;
  std::string m_ResourcesCfg;
  float m_AspectRatio = 4.0f / 3.0f;
  TextureFont* m_pFont = nullptr;
  TextureFont* m_pItalicFont = nullptr;
  // m_pScreenText: FrameHandler.
  float m_HeightScale = 1.0f;
  TuningControl m_TuningControl;
  std::string m_Language = "en";
  Ogre::Viewport* m_pViewport = nullptr;
  ProgressListener m_ProgressListener;

 protected:
  void loadFonts();

 private:
  // The log manager was made here (none existed), so it goes with the root.
  bool m_OwnsLogManager = false;
};
