/*
 * Plans routes for planes flying over a sphere, among target zones read from a tab-separated
 * table. ReadTargetZones fills m_Zones, and each plane's route is kept in m_Routes under its
 * pointer as a start waypoint and a target waypoint. StartRoute picks a first zone, UpdateRoute
 * moves on to a zone reachable from the reached one once the plane comes within 1000 units of the
 * target, and GetTurnAngle gives the signed turn toward the target along the great circle. The
 * CPlane overloads take the position and forward axis from the plane's scene node and use the same
 * key.
 */
#include "earth/environment/FlightDispatcher.h"

#include <OgreMath.h>
#include <OgreSceneNode.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "Engine/Astro/AstroClock.h"
#include "Engine/util/EngineUtils.h"
#include "Engine/util/Log.h"
#include "earth/environment/Planes.h"
#include "platform/Random.h"
#include "shared/Format.h"

CDispatcher* g_pDispatcher = nullptr;

namespace {

// Whether the field is a decimal number and nothing else: an optional sign,
// digits with an optional point (at least one digit), an optional exponent.
// Names of infinities and NaNs and hexadecimal numbers are not.
bool IsDecimalNumber(const std::string& field) {
  // Examples: "1.5e3", ".5" and "5." pass; ".", "1e", "inf" and "0x1" don't.
  auto digit = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '9'; };
  size_t i = 0;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) ++i;
  size_t digits = 0;
  for (; digit(i); ++i) ++digits;
  if (i < field.size() && field[i] == '.')
    for (++i; digit(i); ++i) ++digits;
  if (digits == 0) return false;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == field.size();
}

// A decimal float that fills the whole field and fits a float; a value too
// small for a normal float is taken as it comes.
float ParseFloat(const std::string& field) {
  if (!IsDecimalNumber(field)) throw std::invalid_argument(field);
  errno = 0;
  const float value = std::strtof(field.c_str(), nullptr);
  // Example: "1e40" overflows a float to infinity and throws.
  if (!std::isfinite(value)) throw std::invalid_argument(field);
  return value;
}

// An optional sign, then decimal digits and nothing else.
int ParseInt(const std::string& field) {
  size_t i = (!field.empty() && (field[0] == '-' || field[0] == '+')) ? 1 : 0;
  // An empty field or a lone sign throws.
  if (i == field.size()) throw std::invalid_argument(field);
  for (size_t k = i; k < field.size(); ++k)
    if (field[k] < '0' || field[k] > '9') throw std::invalid_argument(field);
  errno = 0;
  const long value = std::strtol(field.c_str(), nullptr, 10);
  // Example: "3000000000" is out of int range and throws.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) throw std::invalid_argument(field);
  return static_cast<int>(value);
}

Ogre::Vector3 TowardOnGreatCircle(const Ogre::Vector3& position, const Ogre::Vector3& target) {
  const Ogre::Vector3 d = position - target;
  // Works out to the target times |position|² minus position times (target·position): the target's
  // part orthogonal to position, pointing toward the target in the tangent plane. It stays zero
  // when the target lies on the line through position.
  Ogre::Vector3 c = d.crossProduct(position).crossProduct(position);
  if (c.length() > 0.0f) c.normalise();
  return c;
}

}  // namespace

float CDispatcher::Angle(const Ogre::Vector3& a, const Ogre::Vector3& b) {
  // The floor on the length product keeps a zero vector from dividing by zero; such a vector gives
  // q of 0 and so 90 degrees.
  const float q = a.dotProduct(b) / std::max(1e-6f, a.length() * b.length());
  return std::acos(std::clamp(q, -1.0f, 1.0f)) * 180.0f / Ogre::Math::PI;
}

void CDispatcher::LoadTargetZones() { ReadTargetZones(LoadStringTableFromFile("PlaneZones.txt", "\t")); }

// A "Z:" line names a zone, its next line gives longitude, latitude and spread, and the line after
// that lists reachable zone indices. Other lines are skipped.
void CDispatcher::ReadTargetZones(const std::vector<std::vector<std::string>>& lines) {
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    const std::vector<std::string>& line = lines[i];
    if (line.size() < 2 || line[0] != "Z:") {
      ++i;
      continue;
    }
    if (i + 1 >= n) break;
    // Added before parsing, so zone indices follow the order of the "Z:" lines and a zone that
    // fails to parse stays with what was read.
    m_Zones.emplace_back();
    TargetZone& zone = m_Zones.back();
    // Labels are cut to kLabelSize - 1 characters.
    std::strncpy(zone.label, line[1].c_str(), TargetZone::kLabelSize - 1);
    size_t current = i + 1;
    try {
      const std::vector<std::string>& coordinates = lines[current];
      zone.longitude = ParseFloat(coordinates.at(0));
      zone.latitude = ParseFloat(coordinates.at(1));
      zone.spread = ParseFloat(coordinates.at(2));
      if (current + 1 >= n) break;
      ++current;
      for (const std::string& field : lines[current]) zone.reachable.push_back(ParseInt(field));
      i = current + 1;
    } catch (const std::exception&) {
      LogLine(FormatString("%s: Exception while reading zones.", __PRETTY_FUNCTION__));
      // After an error scanning resumes after the line that failed.
      i = current + 1;
    }
  }
}

std::vector<int> CDispatcher::ChooseTarget(const Ogre::Vector3& position, const Ogre::Vector3& forward,
                                           int zone) const {
  const bool fromZone = IsZone(zone);
  const float radius = position.length();
  // A plane at the centre keeps the zero vector as up.
  const Ogre::Vector3 up = radius > 0.0f ? position / radius : position;
  std::vector<std::pair<float, int>> kept;
  for (int i = 0; i < static_cast<int>(m_Zones.size()); ++i) {
    if (fromZone) {
      const std::vector<int>& reachable = m_Zones[zone].reachable;
      if (std::find(reachable.begin(), reachable.end(), i) == reachable.end()) continue;
    }
    Ogre::Vector3 z;
    LatLongToSpherePoint(z, m_Zones[i].latitude, 1.0f, m_Zones[i].longitude);
    const float distance = Angle(z, up);
    // Keeps zones 20 to 100 degrees of arc from the plane; a NaN distance fails the test and is
    // dropped too.
    if (!(distance > 20.0f && distance < 100.0f)) continue;
    const Ogre::Vector3 c = TowardOnGreatCircle(position, z * radius);
    // The score is how far the great-circle direction to the zone turns from the heading.
    kept.emplace_back(Angle(c, forward), i);
  }
  std::vector<int> result;
  if (!kept.empty()) {
    // Example: scores 30, 10, 50 and 5 give the zones of 5, 10 and 30; equal scores keep zone
    // order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const std::pair<float, int>& a, const std::pair<float, int>& b) { return a.first < b.first; });
    for (size_t k = 0; k < kept.size() && k < 3; ++k) result.push_back(kept[k].second);
    return result;
  }
  if (fromZone) {
    // Only zones the table has can be flown to.
    for (int reachable : m_Zones[zone].reachable)
      if (IsZone(reachable)) result.push_back(reachable);
    return result;
  }
  // Not from a zone and nothing in range: a random zone is picked.
  if (!m_Zones.empty()) result.push_back(plat::rand() % static_cast<int>(m_Zones.size()));
  return result;
}

Ogre::Vector3 CDispatcher::TargetPoint(int zone, const Ogre::Vector3& position) const {
  const TargetZone& z = m_Zones[zone];
  // Random offsets from 0 up to about spread are added to longitude and latitude.
  const float a = static_cast<float>(plat::rand()) / 32767.0f * z.spread;
  const float b = static_cast<float>(plat::rand()) / 32767.0f * z.spread;
  Ogre::Vector3 point;
  // The radius is the plane's distance from the centre, so the target lies at its altitude.
  return LatLongToSpherePoint(point, z.latitude + b, position.length(), z.longitude + a);
}

void CDispatcher::StartRoute(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward) {
  std::vector<Waypoint>& route = m_Routes[plane];
  route.clear();
  // The first waypoint has zone -1, marking the start position.
  route.push_back({-1, position});
  const std::vector<int> candidates = ChooseTarget(position, forward, -1);
  // Nothing to choose from: the plane flies straight on.
  if (candidates.empty()) return;
  const int k = candidates[static_cast<size_t>(plat::rand()) % candidates.size()];
  route.push_back({k, TargetPoint(k, position)});
}

void CDispatcher::UpdateRoute(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward) {
  auto it = m_Routes.find(plane);
  if (it == m_Routes.end() || it->second.size() < 2) return;
  std::vector<Waypoint>& route = it->second;
  // Written as a negation so a NaN distance counts as not arrived.
  if (!(route[1].point.distance(position) < 1000.0f)) return;
  // The zone just reached limits the next choice to its reachable list.
  const std::vector<int> candidates = ChooseTarget(position, forward, route[1].zone);
  // No zone to go on to: the route stays as it is.
  if (candidates.empty()) return;
  // The reached target becomes the new start waypoint.
  route[0] = route[1];
  const int k = candidates[static_cast<size_t>(plat::rand()) % candidates.size()];
  route[1] = {k, TargetPoint(k, position)};
}

float CDispatcher::GetTurnAngle(const void* plane, const Ogre::Vector3& position, const Ogre::Vector3& forward) const {
  auto it = m_Routes.find(plane);
  if (it == m_Routes.end() || it->second.size() < 2) return 0.0f;
  const Ogre::Vector3 target = it->second[1].point;
  Ogre::Vector3 up = position;
  if (up.length() > 0.0f) up.normalise();
  const Ogre::Vector3 c = TowardOnGreatCircle(position, target);
  // Signed angle in degrees from forward to the direction toward the target, about up; positive
  // when that direction lies counterclockwise by the right-hand rule.
  const float angle =
      std::atan2(forward.crossProduct(c).dotProduct(up), forward.dotProduct(c)) * 180.0f / Ogre::Math::PI;
  // A dead zone of 2 degrees: 1.5 gives 0, while -3 stays -3.
  return std::fabs(angle) <= 2.0f ? 0.0f : angle;
}

void CDispatcher::StartRoute(CPlane* plane) {
  // The node's local z axis serves as forward, and the plane pointer is the route key used by the
  // other overloads.
  StartRoute(plane, plane->m_pNode->getPosition(), plane->m_pNode->getOrientation().zAxis());
}

void CDispatcher::UpdateRoute(CPlane* plane) {
  UpdateRoute(plane, plane->m_pNode->getPosition(), plane->m_pNode->getOrientation().zAxis());
}

float CDispatcher::GetTurnAngle(CPlane* plane) {
  return GetTurnAngle(plane, plane->m_pNode->getPosition(), plane->m_pNode->getOrientation().zAxis());
}
