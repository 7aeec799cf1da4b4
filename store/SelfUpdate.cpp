#include "store/Store.h"

// The client's own update.
void Store::startSelfUpdate() {}
