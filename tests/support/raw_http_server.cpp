#include "tests/support/raw_http_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace lichuan::test_support {
namespace {

// Per thread, and set only while a handler runs, so concurrent connections each see their own
// server.
thread_local const RawHttpServer* serving = nullptr;

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname then reads back the port it chose.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

RawHttpServer::RawHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ListenOnLoopback(port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  stopping_ = true;
  acceptor_.join();
  // The acceptor is joined first, so connections_ no longer grows while it is walked here.
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawHttpServer::RequestHeads() const {
  std::lock_guard lock(mutex_);
  return requestHeads_;
}

const RawHttpServer* RawHttpServer::Serving() { return serving; }

bool RawHttpServer::Pause(int milliseconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Sleeps in slices of at most 5 ms, so a stop cuts the pause short; it returns false when the
  // server stopped.
  for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
    if (stopping_) return false;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
  }
  return !stopping_;
}

void RawHttpServer::AcceptLoop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms timeout lets the loop see stopping_ even when no client ever connects.
    if (poll(&waiting, 1, 20) <= 0) continue;
    const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard lock(mutex_);
    // connections_ only changes under mutex_.
    connections_.emplace_back([this, socket] { Serve(socket); });
  }
}

void RawHttpServer::Serve(int socket) {
  const std::string head = NextRequestHead(socket);
  if (!head.empty()) {
    // The handler runs on this thread, so Serving() finds this server only for the handler's
    // duration.
    serving = this;
    handler_(socket, head);
    serving = nullptr;
  }
  close(socket);
}

std::string RawHttpServer::NextRequestHead(int socket) {
  // What has come is looked at before it is taken, so that nothing after
  // the head is taken from a later request on the same connection.
  std::string head;
  while (!stopping_) {
    pollfd waiting{socket, POLLIN, 0};
    if (poll(&waiting, 1, 20) <= 0) continue;
    char buffer[4096];
    const ssize_t got = recv(socket, buffer, sizeof buffer, MSG_PEEK);
    if (got <= 0) return "";
    const size_t before = head.size();
    head.append(buffer, static_cast<size_t>(got));
    // The search starts 3 bytes back so that a terminator split across two reads is still found.
    // For example, with "\r\n\r" already held and "\n" newly come, the search starts at that "\r".
    const size_t end = head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
    // Takes only through the terminator. If 100 bytes came with the terminator at offset 40, it
    // takes 44 and leaves 56 unread.
    const size_t take = end == std::string::npos ? static_cast<size_t>(got) : end + 4 - before;
    head.resize(before + take);
    // Consumes exactly the bytes kept from the peek; any shortfall is treated as a failed
    // connection.
    if (recv(socket, buffer, take, 0) != static_cast<ssize_t>(take)) return "";
    if (end == std::string::npos) continue;
    std::lock_guard lock(mutex_);
    requestHeads_.push_back(head);
    return head;
  }
  return "";
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into a failed send rather than SIGPIPE; the loop finishes
    // partial sends.
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

std::string Response(std::string_view status, std::string_view headers, std::string_view body) {
  std::string response = "HTTP/1.1 " + std::string(status) + "\r\n";
  response += headers;
  // Content-Length and Connection are always added here, so each line in `headers` must end with
  // "\r\n" and must not repeat them.
  response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  response += body;
  return response;
}

RawHttpServer::Handler Answers(std::string response) {
  return [response = std::move(response)](int socket, const std::string&) { SendAll(socket, response); };
}

int ClosedPort() {
  int port = 0;
  // Binds to get a port the kernel held free, then closes it, leaving no listener on that port.
  close(ListenOnLoopback(port));
  return port;
}

}  // namespace lichuan::test_support
