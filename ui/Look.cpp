#include "ui/Look.h"

namespace th
{
    Look::Look() = default;
}
