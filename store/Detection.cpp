#include "store/Store.h"

// Which products are installed on this machine.
void Store::detectInstalled() {}
