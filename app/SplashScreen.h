// The splash screen: while the engine starts and the scene loads, a task of
// its own paints a picture (in screensaver mode a second picture with help
// below it) and a spinner of five green dots straight into the viewer's
// windows, drawn with cairo over the windows' X drawables.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace Ogre {
class Archive;
}  // namespace Ogre

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

class SplashScreen {
 public:
  SplashScreen(const std::string& pictureName, const std::string& helpPictureName,
               Ogre::Archive* archive);
  // Stops the task (when it still runs) and waits for it.
  ~SplashScreen();
  SplashScreen(const SplashScreen&) = delete;
  SplashScreen& operator=(const SplashScreen&) = delete;

  // Loads the pictures on the calling thread and starts the painting task.
  void Show();
  // Ends the painting: the task notices within one frame (20 ms) and ends.
  void Stop() { m_Running.exchange(false); }
  bool IsRunning() const { return m_Running.load(); }
  // Waits up to the given time for the task to end; true when it has.
  bool WaitForEnd(int milliseconds);

  // A picture from the start-up archive (or, without one, from the disk);
  // null for an empty name, a missing or empty file, or data that is no PNG
  // picture. The caller destroys it.
  cairo_surface_t* LoadPicture(const std::string& name);

  // One dot of the spinner at phase p on an image of size S.
  static void DrawDot(cairo_t* graphics, uint32_t colour, float phase, float size = 60.0f,
                      float radius = 3.7f);
  // The dot's centre for phase p on an image of size S with dot radius r.
  static void DotCentre(float phase, float size, float radius, float* x, float* y);

  uint32_t m_Colour = 0xFFFFFFFFu;  // ARGB of the dots
  std::string m_PictureName;
  std::string m_HelpPictureName;
  std::vector<HWND> m_Windows;
  Ogre::Archive* m_pArchive = nullptr;

 private:
  void Run(cairo_surface_t* picture, cairo_surface_t* help);

  std::atomic<bool> m_Running{false};
  std::future<void> m_Task;
};
