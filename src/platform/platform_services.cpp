#include "platform/platform_services.h"

#include <atomic>

#include "platform/linux_platform_services.h"

namespace {
// Read from worker threads (the update worker), replaced by tests on the GUI thread.
std::atomic<PlatformServices*> replacement_services{nullptr};
}  // namespace

PlatformServices& PlatformServices::instance() {
    if (PlatformServices* services = replacement_services.load()) {
        return *services;
    }
    static LinuxPlatformServices linux_services;
    return linux_services;
}

void PlatformServices::setInstance(PlatformServices* services) {
    replacement_services.store(services);
}
