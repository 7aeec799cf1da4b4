#include "platform/AccessibilityBus.h"

// Windows has no AT-SPI bus: Narrator and NVDA read the window through the
// framework's UIA backend, which serves the same handler tree.
std::unique_ptr<accessbus::Bus> accessbus::Bus::connect (Model&)
{
    return nullptr;
}
