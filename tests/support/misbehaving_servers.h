#pragma once
// Handlers for RawHttpServer that misbehave the way several tests need: a
// server that stalls, one that sends without end, redirects without end.
// Each one that waits or keeps sending ends when the client goes or its
// server stops.

#include <cstddef>
#include <optional>
#include <string>

#include "tests/support/raw_http_server.h"

namespace lichuan::test_support {

// Sends `first` (by default nothing) and then neither sends nor closes, for
// 30 s at most.
RawHttpServer::Handler Stalls(std::string first = {});

// Sends `head`, then `block` again and again.
RawHttpServer::Handler SendsWithoutEnd(std::string head, std::string block);

// A 200 whose body never ends; with `announced`, its Content-Length claims
// that many bytes, else it is ended by closing.
RawHttpServer::Handler EndlessBody(std::optional<size_t> announced = {});

// `head`, then header lines without end: endless headers after a status
// line, endless trailers after the last chunk of a chunked body.
RawHttpServer::Handler EndlessHeaderLines(std::string head);

// Redirects (302) `count` times, each to the request's path with
// "?redirect=N", and then sends `arrival`.
RawHttpServer::Handler Redirects(int count, std::string arrival);

// Redirects (302) between two addresses for as long as it is asked.
RawHttpServer::Handler RedirectLoop();

}  // namespace lichuan::test_support
