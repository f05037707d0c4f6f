#pragma once
// A loopback HTTP server for tests that need full control of the bytes on the
// wire: each connection's request head is read and handed, with the socket,
// to the test's handler, which writes whatever it likes (or stalls, or
// resets). Listens on 127.0.0.1 on a free port; stops and joins in its
// destructor, ending handlers that wait through Stopping().

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lichuan::test_support {

class RawHttpServer {
 public:
  using Handler = std::function<void(int socket, const std::string& requestHead)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  int port() const { return port_; }
  std::string Url(std::string_view path) const;
  std::vector<std::string> RequestHeads() const;

  bool Stopping() const { return stopping_; }
  // For a handler that keeps its connection alive: reads the next request
  // head on `socket` and notes it with the others; empty when the client
  // closed the connection or the server stops.
  std::string NextRequestHead(int socket);
  // Sleeps up to `milliseconds`, returning early (false) when the server stops.
  bool Pause(int milliseconds) const;

  // The server whose connection the calling thread is serving, so that a
  // handler made before its server can still wait on it; null elsewhere.
  static const RawHttpServer* Serving();

 private:
  void AcceptLoop();
  void Serve(int socket);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requestHeads_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// Writes all of `bytes`; false when the peer has gone.
bool SendAll(int socket, std::string_view bytes);

// A complete response with Content-Length and Connection: close.
std::string Response(std::string_view status, std::string_view headers, std::string_view body);

// A handler that sends `response` as it stands to every request.
RawHttpServer::Handler Answers(std::string response);

// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace lichuan::test_support
