/*
 * Builds RawHttpServer handlers: closures the server runs on each connection's thread with the
 * socket and the request head. Handlers that wait or keep sending look up their server through
 * RawHttpServer::Serving(), so they end once it is stopping. The redirect handlers carry their
 * count in the URL's "?redirect=N", because each redirected request may arrive as a new connection
 * with nothing else to go by.
 */
#include "tests/support/misbehaving_servers.h"

namespace lichuan::test_support {
namespace {

constexpr int kLongestStallMs = 30'000;

// The request's target without the "?redirect=N" that ends it, and that N
// (0 without one).
struct RedirectStep {
  std::string path;
  int step = 0;
};

// Takes the target between the first two spaces of the request line; 10 is the length of
// "?redirect=". For example, "GET /a?redirect=2 HTTP/1.1" gives {"/a", 2}.
RedirectStep ReadRedirectStep(const std::string& head) {
  const size_t from = head.find(' ') + 1;
  std::string target = head.substr(from, head.find(' ', from) - from);
  const size_t query = target.find("?redirect=");
  if (query == std::string::npos) return {target, 0};
  return {target.substr(0, query), std::stoi(target.substr(query + 10))};
}

std::string RedirectTo(const std::string& path, int step) {
  return Response("302 Found", "Location: " + path + "?redirect=" + std::to_string(step) + "\r\n", "");
}

}  // namespace

RawHttpServer::Handler Stalls(std::string first) {
  return [first = std::move(first)](int socket, const std::string&) {
    if (!first.empty() && !SendAll(socket, first)) return;
    // Closing at last makes a client without a time-out fail instead of
    // hanging its test.
    RawHttpServer::Serving()->Pause(kLongestStallMs);
  };
}

RawHttpServer::Handler SendsWithoutEnd(std::string head, std::string block) {
  return [head = std::move(head), block = std::move(block)](int socket, const std::string&) {
    if (!SendAll(socket, head)) return;
    const RawHttpServer* server = RawHttpServer::Serving();
    // Ends when the server starts stopping or a send fails because the client has gone.
    while (!server->Stopping() && SendAll(socket, block)) {
    }
  };
}

RawHttpServer::Handler EndlessBody(std::optional<size_t> announced) {
  std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  if (announced) head += "Content-Length: " + std::to_string(*announced) + "\r\n";
  // Sends the body in 64 KiB blocks of "x".
  return SendsWithoutEnd(head + "\r\n", std::string(1 << 16, 'x'));
}

RawHttpServer::Handler EndlessHeaderLines(std::string head) {
  std::string lines;
  // Each padding line is about 75 bytes, so one block is about 75 KB of header lines.
  for (int i = 0; i < 1000; ++i)
    lines += "X-Padding-" + std::to_string(i) + ": " + std::string(60, 'p') + "\r\n";
  return SendsWithoutEnd(std::move(head), lines);
}

RawHttpServer::Handler Redirects(int count, std::string arrival) {
  return [count, arrival = std::move(arrival)](int socket, const std::string& head) {
    const RedirectStep at = ReadRedirectStep(head);
    // With count 2: a first request has no query and is sent to ?redirect=1, then to ?redirect=2,
    // and step 2 gets `arrival`.
    SendAll(socket, at.step >= count ? arrival : RedirectTo(at.path, at.step + 1));
  };
}

RawHttpServer::Handler RedirectLoop() {
  return [](int socket, const std::string& head) {
    const RedirectStep at = ReadRedirectStep(head);
    // A first request has step 0 and is sent to step 1. Step 1 goes to 2, and 2 goes back to 1,
    // without end.
    SendAll(socket, RedirectTo(at.path, at.step == 1 ? 2 : 1));
  };
}

}  // namespace lichuan::test_support
