#pragma once
// Readies the calling thread for FetchPage for as long as the object lives.
// The window holds one for as long as it lives; a command-line driver holds
// one in main(). On Windows it initialises OLE (FetchPage needs it to stay
// initialised around each request); elsewhere there is nothing to do.

namespace lichuan {

class FetchSession {
 public:
  FetchSession();
  ~FetchSession();
  FetchSession(const FetchSession&) = delete;
  FetchSession& operator=(const FetchSession&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;  // whether there is something to undo (Windows)
};

}  // namespace lichuan
