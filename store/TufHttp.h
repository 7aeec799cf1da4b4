#pragma once

#include "store/TufUpdate.h"

/** The store's signed metadata over HTTP: GET <server>/api/tuf/<name>, read up to
    the bound the update workflow gives. */
namespace tuf
{
    Fetcher httpFetcher (const juce::String& server, std::function<bool()> shouldStop = {});
}
