#include "platform/Platform.h"

// Operations whose Linux forms arrive with the features that need them.
namespace platform
{
}
