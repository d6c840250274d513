/*
 * Checks a live-settings value by id. The mode and map type are refused outside their ranges,
 * track bars and anti-aliasing are clamped, and anything else passes as sent.
 */
#include "app/LiveSettings.h"

#include <algorithm>

unsigned ClampAntialiasing(int level) { return static_cast<unsigned>(std::clamp(level, 0, 16)); }

std::optional<int> CheckLiveSetting(unsigned id, int value) {
  switch (id) {
    case kLiveMode:
      // The mode table has two entries.
      if (value < 0 || value > 1) return std::nullopt;
      return value;
    case kLiveLensFlaresBrightness:
    case kLiveFontScaling:
    case kLiveRotationSpeed:
    case kLiveMusicVolume:
      return std::clamp(value, 0, 100);
    case kLiveAntialiasing:
      return static_cast<int>(ClampAntialiasing(value));
    case kLiveMapType:
      // Geographical, political or vegetation.
      if (value < 1 || value > 3) return std::nullopt;
      return value;
    default:
      // Every other id, including ids above kLiveLastId, returns its value unchanged.
      return value;
  }
}
