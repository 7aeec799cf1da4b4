/*
 * Checks which redirect targets http::redirectAllowed accepts, given the URL first asked for, the
 * hop that answered, its Location text and the rule in force. The test starts no server: the URLs
 * are just text handed to the call.
 */
#include "store/Http.h"

#include <gtest/gtest.h>

TEST (RedirectRule, HostAndSchemeOfEachHop)
{
    using http::Redirects;

    const struct { const char* request; const char* from; const char* location; Redirects rule; bool allowed; } cases[] = {
        { "http://store.test/api/a",  "http://store.test/api/a",  "/api/b",                      Redirects::sameHost, true },
        { "http://store.test/api/a",  "http://store.test/api/a",  "b?x=1",                       Redirects::sameHost, true },
        { "http://store.test/api/a",  "http://store.test/api/a",  "https://STORE.test:8443/api", Redirects::sameHost, true },
        { "http://store.test/api/a",  "http://store.test/api/a",  "http://other.test/api/a",     Redirects::sameHost, false },
        { "http://store.test/api/a",  "http://store.test/api/a",  "//other.test/api/a",          Redirects::sameHost, false },
        { "http://store.test/api/a",  "http://store.test/api/a",  "http://store.test@other.test/", Redirects::sameHost, false },
        { "https://store.test/api/a", "https://store.test/api/a", "http://store.test/api/a",     Redirects::sameHost, false },
        { "https://store.test/api/a", "https://store.test/api/a", "http://cdn.test/p.zip",       Redirects::anyHost,  false },
        { "https://store.test/f",     "https://store.test/f",     "https://cdn.test/p.zip",      Redirects::anyHost,  true },
        { "http://store.test/f",      "http://store.test/f",      "http://cdn.test/p.zip",       Redirects::anyHost,  true },
        { "https://store.test/f",     "https://cdn.test/p.zip",   "http://cdn2.test/p.zip",      Redirects::anyHost,  false },
        { "http://store.test/f",      "http://store.test/f",      "ftp://cdn.test/p.zip",        Redirects::anyHost,  false },
        { "http://store.test/f",      "http://store.test/f",      "file:///etc/passwd",          Redirects::anyHost,  false },
        { "http://store.test/f",      "http://store.test/f",      "",                            Redirects::anyHost,  false },
    };

    for (auto& c : cases)
        EXPECT_EQ (http::redirectAllowed (c.request, c.from, c.location, c.rule), c.allowed)
            << c.from << " -> " << c.location;
}
