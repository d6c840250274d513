// DPMS queries, kept apart from the Windows-style types (the DPMS header
// declares its own BOOL).
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

// 1 on (also when the server has no DPMS), 0 off, -1 when it cannot be read.
int QmDpmsMonitorPower(void* display) {
  Display* d = static_cast<Display*>(display);
  int event, error;
  if (!DPMSQueryExtension(d, &event, &error) || !DPMSCapable(d)) return 1;
  CARD16 level = 0;
  BOOL enabled = 0;
  if (!DPMSInfo(d, &level, &enabled)) return -1;
  return (!enabled || level == DPMSModeOn) ? 1 : 0;
}

bool QmDpmsOffTimeout(void* display, unsigned* seconds) {
  Display* d = static_cast<Display*>(display);
  int event, error;
  CARD16 standby = 0, suspend = 0, off = 0;
  if (!DPMSQueryExtension(d, &event, &error) || !DPMSGetTimeouts(d, &standby, &suspend, &off)) {
    return false;
  }
  *seconds = off;
  return true;
}
