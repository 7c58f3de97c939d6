#include "core/platform/transfer_keep_alive.h"

namespace quorvanth {

std::unique_ptr<TransferKeepAlive> makeLogindTransferKeepAlive()
{
    return std::make_unique<NoTransferKeepAlive>();
}

const Provider<TransferKeepAlive> transferKeepAliveProvider("transferKeepAliveProvider", [](ProviderContainer&) {
    return std::shared_ptr<TransferKeepAlive>(makeLogindTransferKeepAlive());
});

} // namespace quorvanth
