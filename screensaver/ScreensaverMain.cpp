// The screensaver module's entry point: the settings dialog, the preview,
// the launch of the viewer.
#include "screensaver/CommandLine.h"
#include "screensaver/PreviewWnd.h"
#include "screensaver/SettingsDlg.h"

#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Window.h"

int main(int, char**) {
  const CommandLineRequest request = ParseCommandLine(GetCommandLineW());
  // The settings and the preview are windows; the other modes show none.
  if ((request.mode == RunMode::Settings || request.mode == RunMode::Preview) &&
      !plat::RequireXDisplay("Quillmere 3D Screensaver.scr")) {
    return 1;
  }
  switch (request.mode) {
    case RunMode::Settings: {
      CSettingsDlg dialog;
      dialog.DoModal(request.window);
      return 0;
    }
    case RunMode::Preview:
      return RunPreview(request.window);
    case RunMode::ChangePassword:
      // There is no separate screensaver password on this system.
      return 0;
    case RunMode::Exit:
      return 0;
    case RunMode::Launch:
      return LaunchViewer();
  }
  return 0;
}
