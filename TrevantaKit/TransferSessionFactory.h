#pragma once

#include "TrevantaKit/TransferSession.h"

#include <memory>

namespace TrevantaKit {

namespace TransferSessionFactory {
// A new, unconnected session for the site; throws invalidSite when the site is not filled in.
std::shared_ptr<TransferSession> make(const TransferSite &site);
} // namespace TransferSessionFactory

} // namespace TrevantaKit
