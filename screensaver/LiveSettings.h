// Live settings: the dialog's changes posted to a running viewer as the
// registered message "ChangeWallpaperSettingsQuillmere" (setting identifier
// in wParam, value in lParam).
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CLiveSettingsLink {
 public:
  // Registers the message and looks for the viewer's window.
  void Open();
  // Posts one setting to the viewer's window; searches the window again when
  // the known one is gone or is no viewer window any more. False when no
  // viewer window was found or the post failed.
  bool Post(int identifier, int value);

  UINT Message() const { return m_Message; }
  unsigned long Window() const { return m_Window; }

  // The viewer's window: among the windows of class "Direct3D Window"
  // (anywhere in the window tree), one that a process of our viewer program
  // owns when there is such, else the last one found; 0 for none.
  static unsigned long FindWallpaperWindow();
  // True while the window exists and still has the viewer's class.
  static bool IsViewerWindow(unsigned long window);

 private:
  UINT m_Message = 0;
  unsigned long m_Window = 0;
};
