// The viewer's entry point.
#include "app/EarthWallpaperApplication.h"
#include "platform/Process.h"
#include "platform/Resources.h"
#include "platform/Window.h"

#include <string>

int WinMain(HINSTANCE instance, HINSTANCE, char* commandLine, int) {
  int exitCode = 0;
  HWND mainWindow = nullptr;
  bool compositionOn = false;
  {
    CEarthWallpaperApplication app{std::string(commandLine)};
    if (SUCCEEDED(app.Create(instance))) exitCode = app.Run();
    mainWindow = app.GetMainWindow();
    compositionOn = app.IsCompositionOn();
    ShowWindow(mainWindow, SW_HIDE);
    UpdateWindow(mainWindow);
    if (compositionOn) {
      if (HWND progman = FindWindowW(L"Progman", L"Program Manager")) {
        SendMessageW(progman, 0x052C, 13, 1);
      }
    }
    DestroyWindow(mainWindow);
  }
  return exitCode;
}

int main(int, char**) {
  // Every mode of the viewer shows windows.
  if (!plat::RequireXDisplay("Quillmere 3D Screensaver")) return 1;
  // The arguments only: switches in the program's own path do not count.
  std::string arguments = plat::GetArgumentsA();
  return WinMain(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)), nullptr,
                 arguments.data(), 1);
}
