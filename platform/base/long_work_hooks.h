#pragma once

namespace fil {

// What long work owes the user at the console while it runs: output written
// so far reaches the screen within a frame, and Ctrl-Break or a termination
// request is acted on at once, even when the work writes nothing and waits
// for no key. The console provides it; file reads and the printer are given
// it and call it between blocks and when a wait is interrupted.
class LongWorkHooks {
 public:
  // Puts output held back for the frame rate on the terminal once a frame
  // has passed.
  virtual void PresentIfDue() = 0;
  // Acts on a pending Ctrl-Break or termination request, which ends the
  // program; does nothing when none is pending.
  virtual void ActOnRequests() = 0;

 protected:
  ~LongWorkHooks() = default;
};

}  // namespace fil
