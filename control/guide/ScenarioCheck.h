#pragma once
// What is wrong with a scenario as it was read, told alike by the program
// when it loads its guides and by ka7guide: methods the guide list cannot
// place (no slot number, a slot outside the sixteen, a slot another method
// has, a slot other than the method's place in the list), frames whose
// rule or automatic operation the engine does not know, and page pictures
// that are not there or whose name points outside the picture folders.
#include <QList>
#include <QString>
#include <QStringList>

#include "ScenarioModel.h"

class ScenarioSet;

struct ScenarioProblem {
  enum class Kind {
    NoSlotNumber,
    SlotOutOfRange,
    SlotTaken,
    NotInItsPlace,
    UnknownRule,
    UnknownAutoOperation,
    PictureMissing,
    PictureRefused,
  };
  Kind kind = Kind::NoSlotNumber;
  // The method (also of a frame): its key, the text id of its name and its
  // place in the list (from 0).
  QString method;
  QString nameId;
  int place = -1;
  int slot = -1;   // the slot number it names
  QString owner;   // SlotTaken: the key of the method that has the slot
  // A frame: the method's key or the route's name, the group (-1 in a route)
  // and the frame, both from 0, and the unknown code.
  QString route;
  int group = -1;
  int frame = -1;
  int code = 0;
  QString picture;  // a picture's name as the frame gives it
  bool operator==(const ScenarioProblem&) const = default;
};

// The guide list shows the method at place i on slot i: a method is offered
// when the slot it names is its place, one of the sixteen.
bool IsMethodPlaced(const ScenarioModel& model, int place);
// Whether the guide list can offer any method of the model at all.
bool HasPlacedMethod(const ScenarioModel& model);

// Every problem, methods first in list order, then the frames of the
// scenarios read, the sub-routes and the hint routes.
QList<ScenarioProblem> CheckScenario(const ScenarioModel& model);

// One problem in a line of the guide language (language-table texts).
QString DescribeProblem(const ScenarioProblem& problem);
// The message of a load: the lines of the first `shown` problems and a
// closing line for the rest.
QString DescribeProblems(const QList<ScenarioProblem>& problems, int shown);

// What the body in the program's place cannot carry out of a scenario set's
// guides, decided with the set's engines as the program decides it, before
// any choice is made: the methods the guide list greys out ("slot key:
// reason"), and the frames it leaves out or cannot check ("where: why").
struct BodyLimits {
  QStringList methods;
  QStringList frames;
};
BodyLimits CheckScenarioOnBody(ScenarioSet& set);
