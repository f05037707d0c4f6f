// libcurl sets itself up on first use; a session needs no preparation here.
#include "web/fetch_session.h"

namespace lichuan {

FetchSession::FetchSession() = default;
FetchSession::~FetchSession() = default;

}  // namespace lichuan
