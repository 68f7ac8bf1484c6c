#pragma once
// How long the link waits for the body before it gives a queue (and a watched
// one, the body) up: one home for the figures, which the main window's busy
// rule reads too.
#include <QtGlobal>
#include <cstdint>

#include "BodyAnswerBound.h"

namespace linkbounds {

// A queue whose body has answered nothing and said nothing else (no status
// page, no answer to any frame) for this long is given up.
inline constexpr qint64 kQueueAbandonMs = 10000;
// The longest a body is given to answer one frame: the driver library's bound
// for a body's answer. A body at work on a frame (a move, an initialisation, a
// mode run, a Z escape) answers only once that work ends.
inline constexpr qint64 kBodyAnswerMs = ka7::kBodyAnswerMs;

// A frame the body answers only once its work ends: the frames after which a
// burst ends and the next waits for their answer (the moves 21FF and D0xx to
// D2xx, the light sources and the Z drive 23xx, the mode runs 40xx, 6008 and
// the system commands 01xx).
bool AnswersOnceItsWorkEnds(uint16_t code);

// How long the queue may go without an answer while it waits on a frame of
// `code`, the body last heard of `silentMs` ago: the body's answer bound for a
// frame it works on; for another, the abandon bound while the body is silent,
// the answer bound while it shows itself alive.
qint64 QueueBoundMs(uint16_t code, qint64 silentMs);

}  // namespace linkbounds
