// The guide editor's operations at the engine's current position: paste of a
// copied or cut frame, delete, insert of a new frame and overwrite of the
// current one from an edited view.
#include "CAutoMode.h"
#include "FrameViewCopy.h"

namespace {

enum class Route { Main, Sub, Hint };

// Where a frame is read from; a sub-route underneath a hint route (state 1)
// reads the hint frame.
Route ReadRoute(const FramePosition& p) {
  if (p[3] >= 0 && p[7] != 1) return Route::Sub;
  if (p[5] >= 0) return Route::Hint;
  return Route::Main;
}

// Where a frame is written to: the route on top.
Route WriteRoute(const FramePosition& p) {
  if (p[5] >= 0) return Route::Hint;
  if (p[3] >= 0) return Route::Sub;
  return Route::Main;
}

int IndexOn(Route r, const FramePosition& p) { return r == Route::Main ? p[0] : r == Route::Sub ? p[2] : p[4]; }

bool SameList(Route a, const FramePosition& pa, Route b, const FramePosition& pb) {
  if (a != b) return false;
  if (a == Route::Main) return pa[1] == pb[1];
  if (a == Route::Sub) return pa[3] == pb[3];
  return pa[5] == pb[5];
}

}  // namespace

bool CAutoMode::ReadFrameAt(const FramePosition& p, WizardFrame& out) const {
  if (!Model) return false;
  switch (ReadRoute(p)) {
    case Route::Sub:
      if (!Model->GetSubRouteFrame(p[3], p[2], out)) return false;
      out.InSubRoute = 1;
      return true;
    case Route::Hint:
      if (!Model->GetHintFrame(p[5], p[4], out)) return false;
      out.InHintRoute = 1;
      return true;
    default:
      return Model->GetFrame(Snapshot.ScenarioIndex, p[1], p[0], out);
  }
}

bool CAutoMode::WriteFrameAt(const FramePosition& p, WizardFrame frame, bool insert) {
  if (!Model) return false;
  switch (WriteRoute(p)) {
    case Route::Hint:
      frame.InHintRoute = 1;
      return insert ? Model->InsertHintFrame(p[5], p[4], frame) : Model->SetHintFrame(p[5], p[4], frame);
    case Route::Sub:
      frame.InSubRoute = 1;
      return insert ? Model->InsertSubRouteFrame(p[3], p[2], frame) : Model->SetSubRouteFrame(p[3], p[2], frame);
    default:
      return insert ? Model->InsertFrame(Snapshot.ScenarioIndex, p[1], p[0], frame)
                    : Model->SetFrame(Snapshot.ScenarioIndex, p[1], p[0], frame);
  }
}

bool CAutoMode::RemoveFrameAt(const FramePosition& p) {
  if (!Model) return false;
  switch (ReadRoute(p)) {
    case Route::Hint: return Model->RemoveHintFrame(p[5], p[4]);
    case Route::Sub: return Model->RemoveSubRouteFrame(p[3], p[2]);
    default: return Model->RemoveFrame(Snapshot.ScenarioIndex, p[1], p[0]);
  }
}

void CAutoMode::GetPosition(FramePosition& out) const { out = LastPosition; }

bool CAutoMode::CopyFrameFrom(const FramePosition& source) {
  WizardFrame f;
  if (!ReadFrameAt(source, f)) return false;
  return WriteFrameAt(LastPosition, f, true);
}

bool CAutoMode::MoveFrameFrom(const FramePosition& source) {
  WizardFrame f;
  if (!ReadFrameAt(source, f)) return false;
  // Without the copy in place the source stays: a move never loses a frame.
  if (!WriteFrameAt(LastPosition, f, true)) return false;
  // The copy went into the same list at or before the source: the source
  // now lies one further on.
  FramePosition from = source;
  const Route r = ReadRoute(source);
  const Route w = WriteRoute(LastPosition);
  if (SameList(r, source, w, LastPosition) && IndexOn(w, LastPosition) <= IndexOn(r, source)) {
    if (r == Route::Main) ++from[0];
    else if (r == Route::Sub) ++from[2];
    else ++from[4];
  }
  RemoveFrameAt(from);
  return true;
}

bool CAutoMode::DeleteFrame() { return RemoveFrameAt(LastPosition); }

bool CAutoMode::UpdateFrame(const FrameView& view) {
  WizardFrame f;
  AccessoryRecordFromItem(f, view);
  return WriteFrameAt(LastPosition, f, true);
}

bool CAutoMode::ModifyFrame(const FrameView& view) {
  WizardFrame f;
  if (!ReadFrameAt(LastPosition, f)) return false;
  AccessoryRecordFromItem(f, view);
  f.IsModification = 1;
  return WriteFrameAt(LastPosition, f, false);
}
