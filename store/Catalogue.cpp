#include "store/Store.h"

// The catalogue refresh, its cache and the banner pictures.
void Store::refreshCatalogue() {}
void Store::fetchBanners() {}
void Store::applyCatalogueResult (const ApiResponse&, const ApiResponse&) {}
