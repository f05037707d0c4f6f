// The Windows page fetch makes its own connections; there is nothing to pool.
#include "web/transfers.h"

namespace lichuan {

std::unique_ptr<TransferPool> MakeTransferPool(int, int, size_t) { return nullptr; }
bool TakeOutOfDescriptors() { return false; }
std::string OutOfDescriptorsReason() { return "no file descriptor left"; }

}  // namespace lichuan
