#pragma once
// The longest a body is given to answer one frame. A body at work on a frame
// (a move, an initialisation, a mode run) answers only once that work ends, so
// the driver library and the control program's link wait the same bound.
namespace ka7 {

inline constexpr int kBodyAnswerMs = 300000;

}  // namespace ka7
