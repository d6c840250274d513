/*
 * Binds a component to one tuning tree and records, for each link arity, the ids the tree returned
 * for the links this component added, so each of them can be taken back out of the tree. Adding a
 * link forwards to TuningControl::AddLink and appends the id to the matching list. Clearing one
 * link finds the id in the list, erases it and then removes the link from the tree. Clearing all
 * links, rebinding and destruction remove every recorded id from the bound tree. With no tree
 * bound, reads return the given default and adds log and return an empty id.
 */
#include "Engine/TuningControl/TuningControlListener.h"
#include "Engine/util/Log.h"

#include <algorithm>

#include <OgreLogManager.h>

#include "shared/Format.h"

namespace {

void LogNotSet(const char* signature) {
  LogLine(FormatString("%s: Tuning control isn't set.", signature));
}

void LogNotFound(const char* signature) { LogLine(FormatString("%s: id not found.", signature)); }

// Ids that match no link, handed out by an unbound listener.
const TuningControl::LinkId1 kEmptyId1{};
// These have static storage, so the reference an unbound AddParameterLink returns never dangles.
const TuningControl::LinkId2 kEmptyId2;
const TuningControl::LinkId3 kEmptyId3;
const TuningControl::LinkId4 kEmptyId4;
const TuningControl::LinkId5 kEmptyId5;

// Takes the first element equal to the id out of the list; false when none.
template <typename Id>
bool TakeOut(std::list<Id>& list, const Id& id, Id& taken) {
  // Comparison uses the Id's operator==: plain iterator equality for single links,
  // element-by-element equality of the iterator vectors for the others; with duplicates only the
  // first is taken out.
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return false;
  // The id is copied out before the erase, so the caller may pass the very reference
  // AddParameterLink returned, which points into this list and is invalidated by the erase.
  taken = *it;
  list.erase(it);
  return true;
}

}  // namespace

CTuningControlListener::CTuningControlListener() : m_pTuning(nullptr) {}

CTuningControlListener::CTuningControlListener(TuningControl* tree) : m_pTuning(tree) {}

// Removes this listener's links from the tree, so a bound tree must still exist when the listener
// is destroyed.
CTuningControlListener::~CTuningControlListener() { ClearAllParameterLinks(); }

void CTuningControlListener::ClearAllParameterLinks() {
  if (m_pTuning) {
    for (const auto& id : m_Links1) m_pTuning->RemoveLink(id);
    for (const auto& ids : m_Links2) m_pTuning->RemoveLinks(ids);
    for (const auto& ids : m_Links3) m_pTuning->RemoveLinks(ids);
    for (const auto& ids : m_Links4) m_pTuning->RemoveLinks(ids);
    for (const auto& ids : m_Links5) m_pTuning->RemoveLinks(ids);
  }
  m_Links1.clear();
  m_Links2.clear();
  m_Links3.clear();
  m_Links4.clear();
  m_Links5.clear();
}

void CTuningControlListener::SetTuningControl(TuningControl* tree) {
  // Rebinding the same tree keeps the links. Any other tree, nullptr included, first strips this
  // listener's links from the old tree, and none are carried over to the new one.
  if (tree == m_pTuning) return;
  if (m_pTuning) LogLine(FormatString("%s: Tuning conttol's already set.", __PRETTY_FUNCTION__));
  ClearAllParameterLinks();
  m_pTuning = tree;
}

float CTuningControlListener::GetParameter(const std::string& name, float defaultValue) const {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return defaultValue;
  }
  // With a tree bound, defaultValue only goes to GetOrCreateParameter, and the result is the
  // parameter's current value.
  return m_pTuning->GetOrCreateParameter(name, defaultValue).m_Value;
}

const TuningControl::LinkId1& CTuningControlListener::AddParameterLink(
    const std::string& name, const std::function<void(float)>& callback) {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return kEmptyId1;
  }
  // The std::function is wrapped into the tree's boost::function type. The returned reference
  // points into m_Links1 and stays valid until that link is cleared, because std::list keeps
  // element references across other insertions and erasures.
  m_Links1.push_back(m_pTuning->AddLink(name, TuningControl::Callback1(callback)));
  return m_Links1.back();
}

const TuningControl::LinkId2& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2,
    const std::function<void(float, float)>& callback) {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return kEmptyId2;
  }
  m_Links2.push_back(m_pTuning->AddLink(name1, name2, TuningControl::Callback2(callback)));
  return m_Links2.back();
}

const TuningControl::LinkId3& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::function<void(float, float, float)>& callback) {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return kEmptyId3;
  }
  m_Links3.push_back(m_pTuning->AddLink(name1, name2, name3, TuningControl::Callback3(callback)));
  return m_Links3.back();
}

const TuningControl::LinkId4& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::string& name4, const std::function<void(float, float, float, float)>& callback) {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return kEmptyId4;
  }
  m_Links4.push_back(
      m_pTuning->AddLink(name1, name2, name3, name4, TuningControl::Callback4(callback)));
  return m_Links4.back();
}

const TuningControl::LinkId5& CTuningControlListener::AddParameterLink(
    const std::string& name1, const std::string& name2, const std::string& name3,
    const std::string& name4, const std::string& name5,
    const std::function<void(float, float, float, float, float)>& callback) {
  if (!m_pTuning) {
    LogNotSet(__PRETTY_FUNCTION__);
    return kEmptyId5;
  }
  m_Links5.push_back(
      m_pTuning->AddLink(name1, name2, name3, name4, name5, TuningControl::Callback5(callback)));
  return m_Links5.back();
}

void CTuningControlListener::ClearParameterLink(const TuningControl::LinkId1& id) {
  TuningControl::LinkId1 taken;
  // An id this listener does not hold is logged, and the tree is left untouched.
  if (!TakeOut(m_Links1, id, taken)) {
    LogNotFound(__PRETTY_FUNCTION__);
    return;
  }
  if (m_pTuning) m_pTuning->RemoveLink(taken);
}

void CTuningControlListener::ClearParameterLink(const TuningControl::LinkId2& ids) {
  TuningControl::LinkId2 taken;
  if (!TakeOut(m_Links2, ids, taken)) {
    LogNotFound(__PRETTY_FUNCTION__);
    return;
  }
  if (m_pTuning) m_pTuning->RemoveLinks(taken);
}

void CTuningControlListener::ClearParameterLink(const TuningControl::LinkId3& ids) {
  TuningControl::LinkId3 taken;
  if (!TakeOut(m_Links3, ids, taken)) {
    LogNotFound(__PRETTY_FUNCTION__);
    return;
  }
  if (m_pTuning) m_pTuning->RemoveLinks(taken);
}

void CTuningControlListener::ClearParameterLink(const TuningControl::LinkId4& ids) {
  TuningControl::LinkId4 taken;
  if (!TakeOut(m_Links4, ids, taken)) {
    LogNotFound(__PRETTY_FUNCTION__);
    return;
  }
  if (m_pTuning) m_pTuning->RemoveLinks(taken);
}
