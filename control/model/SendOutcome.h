#pragma once
// What became of a send to the body, one answer for every sender: the link's
// watch on the frames decides it, and the sender takes from it what it says,
// what it takes as the body's, and what stays the user's to send again.
#include <cstdint>

enum class SendOutcome : uint8_t {
  // The body answered every frame; a send that needed no frame too.
  kAnswered,
  // The body refused a frame: the send counts as refused as a whole.
  kRefused,
  // Nothing went out: no body is connected, another host locks it, or the
  // body was busy and the request was dropped.
  kNotSent,
  // The body was lost before it answered every frame.
  kLost,
};

// Why a send went out not at all: no body connected, another host locks the
// body, or the body is still busy with an earlier send and the request was
// one to drop then.
enum class NotSentBecause : uint8_t { kNotConnected, kLocked, kBusy };

struct SendEnd {
  SendOutcome outcome = SendOutcome::kAnswered;
  NotSentBecause because = NotSentBecause::kNotConnected;  // of kNotSent only

  static SendEnd Answered() { return {}; }
  static SendEnd Refused() { return {SendOutcome::kRefused}; }
  static SendEnd NotSent(NotSentBecause why) { return {SendOutcome::kNotSent, why}; }
  static SendEnd Lost() { return {SendOutcome::kLost}; }

  // Only what the body answered whole becomes the program's record of it.
  bool Taken() const { return outcome == SendOutcome::kAnswered; }
  // What the body never had stays the user's, to be sent again.
  bool EditsStay() const { return outcome == SendOutcome::kNotSent || outcome == SendOutcome::kLost; }
  // The window says a lost body itself, with its offer to connect again.
  bool SaidByTheWindow() const { return outcome == SendOutcome::kLost; }
  bool operator==(const SendEnd& other) const {
    return outcome == other.outcome && (outcome != SendOutcome::kNotSent || because == other.because);
  }
};
