// Windows: the request component is a COM object, so OLE stays initialised on
// the thread for the whole session.
#include "web/fetch_session.h"

#include <ole2.h>

namespace lichuan {

FetchSession::FetchSession() : initialised_(SUCCEEDED(OleInitialize(nullptr))) {}

FetchSession::~FetchSession() {
  if (initialised_) OleUninitialize();
}

}  // namespace lichuan
