/*
 * Checks the signature row that signatureRow builds from a store's trust state, a product and a
 * time. One trust is taken from a first root through a refresh, in that order, and the ASSERTs end
 * the test if either step fails. The case table then varies one input at a time: no trust, no
 * root, a recorded refusal, an unlisted package, a later clock.
 */
#include "common/TestSupport.h"
#include "common/TufFixtures.h"
#include "store/StoreTrust.h"
#include "store/Text.h"
#include "ui/Detail.h"

#include <gtest/gtest.h>

TEST (DetailSignature, SaysWhetherThePackageIsSigned)
{
    tuf_fixtures::Repository repository;
    StoreTrust verified;
    verified.hasRoot = true;
    ASSERT_TRUE (tuf::startFromRoot (repository.firstRoot(), verified.metadata).wasOk());
    ASSERT_TRUE (tuf::refresh (verified.metadata, repository.fetcher(), repository.now).wasOk());

    StoreTrust unsignedStore;
    StoreTrust refused = verified;
    // Copied after the refresh, so it differs from the good trust by its refusal alone.
    refused.refusal = "rollback";

    const auto gate = testing_support::makePlugin ("zelvor-gate");
    const auto other = testing_support::makePlugin ("halo-verb");
    // Two days on, the chain counts as expired though its metadata is unchanged: expiry is judged
    // by the time passed in.
    const auto later = repository.now + juce::RelativeTime::days (2);

    struct Case { const char* what; const StoreTrust* trust; const Product* product; juce::Time now; const char* value; };

    const Case cases[] = {
        { "before the first refresh", nullptr, &gate, repository.now, nullptr },
        { "a store with no root known", &unsignedStore, &gate, repository.now, "os pacotes desta loja não são assinados" },
        { "a signed package", &verified, &gate, repository.now, "pacote assinado, verificado pela raiz da loja" },
        { "a package targets does not list", &verified, &other, repository.now, "este pacote não está entre os assinados" },
        { "metadata the last refresh refused", &refused, &gate, repository.now, "instalações suspensas: a loja não está confirmada" },
        { "a chain that has expired", &verified, &gate, later, "instalações suspensas: a loja não está confirmada" },
    };

    for (auto& c : cases)
    {
        const auto row = signatureRow (c.trust, *c.product, c.now);

        if (c.value == nullptr)
        {
            EXPECT_FALSE (row.has_value()) << c.what;
            continue;
        }

        ASSERT_TRUE (row.has_value()) << c.what;
        EXPECT_EQ (row->label, "Assinatura") << c.what;
        EXPECT_EQ (row->value, utf8 (c.value)) << c.what;
    }
}
