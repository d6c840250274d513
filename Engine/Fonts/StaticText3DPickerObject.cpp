/*
 * Makes one caption of a CStaticText3D pickable. The constructor copies the caption's anchor, and
 * PreparePoints builds a strip of points along the caption's spline path in the parent node's
 * space. PreparePoints reads the current text scale, so it must run again after the text, path or
 * scale change. IsNearCursor tests the pick ray against the caption's corner box and Intersect
 * tests it against the strip's triangles, both after the height reduction set by
 * SetHeightReduction.
 */
#include "Engine/Fonts/StaticText3DPickerObject.h"

#include <OGRE/OgreMath.h>
#include <OGRE/OgreMatrix4.h>
#include <OGRE/OgreSceneNode.h>

#include <algorithm>
#include <cmath>

#include "Engine/util/Log.h"
#include "Engine/Fonts/TextureFont.h"
#include "shared/Format.h"

namespace {

constexpr float kEpsilon = 1.1920929e-7f;

Ogre::Vector3 Normalised(const Ogre::Vector3& v) {
  const float length = v.length();
  return length > 0 ? v / length : v;
}

// Moves a point along its direction from the globe's centre, so that its
// height above the radius is scaled by the factor.
Ogre::Vector3 ReduceHeight(const Ogre::Vector3& p, float radius, float factor) {
  // Example: radius 100, factor 0.5 and a point 120 from the centre give a point 110 from the
  // centre on the same ray.
  const float r = p.length();
  const Ogre::Vector3 unit = r > 0 ? p / r : p;
  return unit * ((r - radius) * factor + radius);
}

}  // namespace

CStaticText3DPickerObject::CStaticText3DPickerObject(CStaticText3D* text, const TextID& id,
                                                     const std::string& name, int objectId)
    : CObjectPicker::CObject(objectId), m_pText(text), m_ID(id), m_Name(name) {
  // An id outside the batches or their anchors leaves the anchor at zero; the strip is built
  // either way.
  if (id.batch >= 0 && id.batch < static_cast<int>(text->m_Batches.size()) && id.slot >= 0 &&
      id.slot < static_cast<int>(text->m_Batches[id.batch].anchors.size())) {
    m_Anchor = text->m_Batches[id.batch].anchors[id.slot];
  }
  PreparePoints();
}

CStaticText3DPickerObject::~CStaticText3DPickerObject() = default;

// Each sample adds one point on the path and one raised along B, so every three consecutive points
// form a triangle. No items or an empty text leave the strip empty, and Intersect then finds
// nothing.
void CStaticText3DPickerObject::PreparePoints() {
  m_Points.clear();
  const float S = m_pText->m_TextScale;
  m_PreparedScale = S;
  if (m_pText->m_Items.empty()) return;
  const CStaticText3D::TextItem& item = m_pText->GetText(m_ID);
  const size_t n = item.text.size();
  if (n == 0) return;
  const Ogre::Vector2 padding = m_pText->m_pFont ? m_pText->m_pFont->m_Padding : Ogre::Vector2::ZERO;
  CSplinePath path = item.path;
  const float L = path.GetLength();
  const float a = item.start, b = item.end, c = item.size;
  const Ogre::Vector3& o = item.offset;

  const float widthPixels = m_pText->GetTextWidth(item.text, false);
  const float unused = (1.0f - S) / 2.0f;
  // Below scale 1, a margin of (1 - S) / 2 of the path is cut from the end, and from the start
  // only for centred items. Example: S = 0.8, centred, start 0, end 1 and L = 100 give ds = 10 and
  // de = 90.
  const float ds = std::max((item.centred ? unused : 0.0f) + a, 0.0f) * L;
  const float de = std::min(b - unused, 1.0f) * L;
  const float q = (de - ds) / static_cast<float>(n) / 2.0f;
  // A text without width has no span to fill.
  const float s = (c > kEpsilon ? c : (widthPixels > 0 ? L / widthPixels : 0.0f)) * S;

  // The result of the lookup at ds is not checked, so P0 keeps the path's first point if it fails.
  Ogre::Vector3 P0 = path.GetPoints().empty() ? Ogre::Vector3::ZERO : path.GetPoints().front().position;
  path.GetPointAt(ds, P0);
  // D runs from the origin through the start and serves as up for the whole caption.
  const Ogre::Vector3 D = Normalised(P0);
  Ogre::Vector3 Pi = P0;
  for (size_t i = 1; i <= 2 * n; ++i) {
    // Example: n = 5, ds = 0 and de = 100 give q = 10 and samples 10, 20 ... 90, then 99.9 after
    // clamping. With the start point that makes 22 points.
    const float di = std::min(ds + static_cast<float>(i) * q, de - 0.1f);
    // A sample the path has no point for keeps the previous sample's place.
    if (!path.GetPointAt(di, Pi)) {
      LogLine(FormatString("%s: Failed to get position from spline. (%s)",
                                         __PRETTY_FUNCTION__, m_Name.c_str()));
    }
    const Ogre::Vector3 T = path.GetDirection();
    const Ogre::Vector3 B = Normalised(T.crossProduct(D));
    const Ogre::Vector3 delta = (B * (o.y - padding.y) + T * (o.x - padding.x) + D * o.z) * s;
    const Ogre::Vector3 H = B * (122.0f * s);
    if (i == 1) {
      m_Points.push_back(P0 + delta);
      m_Points.push_back(P0 + delta + H);
    }
    m_Points.push_back(Pi + delta);
    m_Points.push_back(Pi + delta + H);
  }
}

Ogre::Vector3 CStaticText3DPickerObject::TransformPoint(const Ogre::Vector3& point) {
  const Ogre::Matrix4 M = m_pText->m_pParentNode->_getFullTransform();
  // Otherwise the direction is transformed and then scaled to the reduced distance from the
  // centre.
  if (std::fabs(m_HeightFactor - 1.0f) > 0.01f) {
    const float r = point.length();
    const Ogre::Vector3 unit = r > 0 ? point / r : point;
    return (M * unit) * ((r - m_GlobeRadius) * m_HeightFactor + m_GlobeRadius);
  }
  return M * point;
}

bool CStaticText3DPickerObject::IsNearCursor(const Ogre::Ray& ray, float, float) {
  if (!m_pText->m_bVisible) return false;
  if (m_ID.batch < 0 || m_ID.batch >= static_cast<int>(m_pText->m_Batches.size())) return false;
  const CStaticText3D::BatchInfo& batch = m_pText->m_Batches[m_ID.batch];
  if (m_ID.slot < 0 || m_ID.slot >= batch.itemCount || !batch.visible[m_ID.slot]) return false;
  Ogre::AxisAlignedBox box = m_pText->GetTextCorners(m_ID);
  if (std::fabs(m_HeightFactor - 1.0f) > 0.01f && box.isFinite()) {
    // The box is in world space already: its corners are height-reduced
    // about the world's origin, the globe's centre.
    Ogre::AxisAlignedBox reduced;
    for (const Ogre::Vector3& corner : box.getAllCorners()) {
      reduced.merge(ReduceHeight(corner, m_GlobeRadius, m_HeightFactor));
    }
    box = reduced;
  }
  return Ogre::Math::intersects(ray, box).first;
}

CObjectPicker::HitResult CStaticText3DPickerObject::Intersect(const Ogre::Ray& ray, float, float) {
  CObjectPicker::HitResult result;
  // Triangles count from both sides. The first one hit in strip order gives the point, which need
  // not be the nearest.
  for (size_t i = 0; i + 2 < m_Points.size(); ++i) {
    const Ogre::Vector3 a = TransformPoint(m_Points[i]);
    const Ogre::Vector3 b = TransformPoint(m_Points[i + 1]);
    const Ogre::Vector3 c = TransformPoint(m_Points[i + 2]);
    const Ogre::Vector3 normal = Ogre::Math::calculateBasicFaceNormal(a, b, c);
    const std::pair<bool, Ogre::Real> hit = Ogre::Math::intersects(ray, a, b, c, normal, true, true);
    if (hit.first) {
      result.hit = true;
      result.point = ray.getOrigin() + ray.getDirection() * hit.second;
      return result;
    }
  }
  return result;
}

Ogre::Vector3 CStaticText3DPickerObject::GetPosition() { return m_Anchor; }

void CStaticText3DPickerObject::SetHeightReduction(float earthRadius, float factor) {
  m_GlobeRadius = earthRadius;
  m_HeightFactor = factor;
}

int CStaticText3DPickerObject::GetKind() { return CObjectPicker::KIND_STATIC_TEXT_3D; }

const std::string& CStaticText3DPickerObject::GetName() { return m_Name; }
