#include "platform/host.h"

#include <atomic>

#include "platform/containment.h"
#include "platform/root_secrets.h"

namespace platform {
namespace {

// Landlock's first ABI with scopes (signals, abstract Unix sockets).
constexpr int first_abi_with_scopes = 6;

// A refusal of the namespaces learned by a run (0: none yet).
std::atomic<int> learned_refusal{0};

host kernel_offers() {
  host found;
  found.landlock_abi = landlock_abi();
  found.signal_scope = found.landlock_abi >= first_abi_with_scopes;
  found.etc_idmappable = can_idmap("/etc");
  return found;
}

}  // namespace

host probed_host() {
  static const host offers = kernel_offers();
  host found = offers;
  found.namespace_refusal = learned_refusal.load();
  return found;
}

void remember_namespace_refusal(int error) {
  int none = 0;
  learned_refusal.compare_exchange_strong(none, error);
}

}  // namespace platform
