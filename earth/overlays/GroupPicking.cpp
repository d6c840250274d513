// Picking the places of the object groups: the spheres around their points
// and the captions that stand for an area.
#include <OgreMath.h>
#include <OgreRay.h>
#include <OgreSphere.h>

#include "Engine/Picker/ObjectPicker.h"
#include "earth/overlays/EarthObjectsGroup.h"
#include "earth/overlays/EarthText.h"

// Makes one picker object per group record that CreateSphereObject turns into one; records for
// which it returns null are left out.
std::vector<std::shared_ptr<CObjectPicker::CObject>> CObjectPicker::CreateSphereObjects(
    CEarthObjectsGroup& group) {
  std::vector<std::shared_ptr<CObject>> made;
  for (EarthObject& record : group.m_Objects) {
    if (auto sphere = CreateSphereObject(record)) made.push_back(sphere);
  }
  return made;
}

CObjectPicker::CTextObject::CTextObject(int id, CEarthText* text, EarthObject* record, float sphereRadius)
    : CObject(id), m_pText(text), m_pRecord(record), m_SphereRadius(sphereRadius) {}

// Every caption passes this cheap test; Intersect does the real check.
bool CObjectPicker::CTextObject::IsNearCursor(const Ogre::Ray&, float, float) { return true; }

// Hits only when the caption is visible and (x, y) lies inside its last uploaded rectangle. The
// ray is then tested against a sphere of m_SphereRadius around the origin, and the result's point
// is where that test meets it.
CObjectPicker::HitResult CObjectPicker::CTextObject::Intersect(const Ogre::Ray& ray, float x, float y) {
  HitResult result;
  if (!m_pText || !m_pRecord) return result;
  const TextID id = CEarthObjectsGroup::CaptionID(*m_pRecord);
  if (id.batch < 0 || id.batch >= static_cast<int>(m_pText->m_Batches.size())) return result;
  if (!m_pText->m_Batches[id.batch].IsVisible(id.slot)) return result;
  const Ogre::Vector4 rect = m_pText->GetItemRect(id);
  if (!(rect.x <= x && x <= rect.x + rect.z && rect.y <= y && y <= rect.y + rect.w)) return result;
  const std::pair<bool, Ogre::Real> hit =
      Ogre::Math::intersects(ray, Ogre::Sphere(Ogre::Vector3::ZERO, m_SphereRadius), false);
  result.hit = hit.first;
  if (hit.first) result.point = ray.getPoint(hit.second);
  return result;
}

// Returns the origin when no record is attached.
Ogre::Vector3 CObjectPicker::CTextObject::GetPosition() {
  return m_pRecord ? m_pRecord->position : Ogre::Vector3::ZERO;
}

// Captions ignore height reduction.
void CObjectPicker::CTextObject::SetHeightReduction(float, float) {}

int CObjectPicker::CTextObject::GetKind() { return KIND_TEXT; }
