#include "common/TestSupport.h"
#include "common/UiTestSupport.h"
#include "store/Store.h"
#include "store/Text.h"
#include "ui/Look.h"
#include "ui/Shell.h"
#include "ui/Theme.h"

#include <gtest/gtest.h>

// The shell at the widths people use, with a large catalogue: 40 products in 16
// categories, long names and texts (no pictures: their names stand in), an update pending and a
// long account name. With VESSA_TELAS naming a folder, each width is also saved there
// as a PNG to look at.

namespace
{
    std::vector<Product> largeCatalogue()
    {
        const char* const categories[] = { "Compressor", "Delay", "Reverb", "Equalizador", "Saturação", "Modulação",
                                           "Síntese", "Amostrador", "Bateria", "Masterização", "Medição", "Espacial",
                                           "Guitarra", "Voz", "Utilitário", "Restauração" };
        std::vector<Product> products;

        for (int i = 0; i < 40; ++i)
        {
            Product p;
            p.slug = "produto-" + juce::String (i).paddedLeft ('0', 2);
            p.kind = i < 34 ? "plugin" : "app";
            p.name = i % 5 == 0 ? utf8 ("Dvořák Łukasz Spektralprozessor ") + juce::String (i) : utf8 ("Órbita ") + juce::String (i);
            p.tagline = utf8 ("Um processador com um nome comprido que não cabe numa linha só, şğőčź");
            p.category = utf8 (categories[i % 16]);
            p.latestVersion = i % 7 == 0 ? "12.10.3" : "1.2.0";
            p.description = juce::String::repeatedString (utf8 ("Descrição longa do produto. "), 20);

            if (i == 1 || i == 2)
            {
                p.installed = true;
                p.installedVersion = "1.0.0"; // an update pending
            }

            products.push_back (p);
        }

        return products;
    }

    /** The program's look as the default while a test runs, as the application sets it. */
    struct ProgramLook
    {
        ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
        th::Look look;
    };

    void saveForLooking (juce::Component& c, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("VESSA_TELAS", {});

        if (folder.isEmpty())
            return;

        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        juce::File file (juce::File (folder).getChildFile (name + ".png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST (Layouts, RealWidthsWithALargeCatalogue)
{
    ProgramLook look;
    testing_support::ScopedTestHome home;
    Store store (testing_support::withoutSaving());
    store.getSession().setName ("Nova Pessoa de Teste");
    store.setProducts (largeCatalogue());

    Shell shell (store);

    for (int width : { 1040, 1140, 1200, 1440, 1600, 1920 })
    {
        shell.setSize (width, 900);
        shell.refresh();
        ASSERT_EQ (shell.getCategories().size(), 16);

        // The header: the search box whole, the buttons inside the header's right edge.
        EXPECT_GE (shell.getSearchBox().getWidth(), Shell::searchMinimumWidth()) << width;
        EXPECT_GE (shell.getTitleArea().getWidth(), 250) << width;
        EXPECT_EQ (shell.getAccountButton().getRight(), width - 34) << width;

        // The cards end where the header does.
        auto& cards = shell.getGrid().getCards();
        ASSERT_FALSE (cards.isEmpty());
        const auto columns = shell.getGrid().getNumColumns();
        const auto lastInRow = cards[juce::jmin (columns, cards.size()) - 1];
        // (up to a pixel a column short, from the cards' whole-pixel widths)
        const auto short_ = width - 34 - shell.getLocalArea (lastInRow, lastInRow->getLocalBounds()).getRight();
        EXPECT_GE (short_, 0) << width;
        EXPECT_LT (short_, columns) << width;

        // The longest version has its room on every card.
        const auto w = (float) juce::jmax (0, cards[0]->getWidth() - 2) - 32.0f;
        const auto row = ProductCard::bottomRow (w, std::ceil (th::font (12.0f).getStringWidthFloat ("v12.10.3")) + 2.0f);
        EXPECT_GE (row.versionWidth, th::font (12.0f).getStringWidthFloat ("v12.10.3")) << width;
        EXPECT_GT (row.categoryWidth, 60.0f) << width;

        // The categories scroll in their own view, above the pinned settings link.
        EXPECT_LE (shell.getCategoryView().getBottom(), shell.getSettingsArea().getY()) << width;
        EXPECT_GT (shell.getCategoryView().getViewedComponent()->getHeight(), shell.getCategoryView().getHeight()) << width;

        saveForLooking (shell, "largura-" + juce::String (width));
    }

    // Nothing found: the grid says so, with what was typed.
    shell.setSize (1440, 900);
    shell.getSearchBox().setText ("zzz inexistente", false);
    shell.applyFilter();
    EXPECT_EQ (shell.emptyListMessage(), utf8 ("Nenhum produto encontrado para “zzz inexistente”."));
    saveForLooking (shell, "busca-vazia");

    shell.showDetail ("produto-00");
    saveForLooking (shell, "detalhe-sem-imagem");
}

TEST (Layouts, EmptyAndOfflineStatesSayThingsOnce)
{
    testing_support::ScopedTestHome home;
    Store store (testing_support::withoutSaving());
    store.setProducts (largeCatalogue());
    Shell shell (store);
    shell.setSize (1440, 900);

    struct Case
    {
        bool offline;
        bool products;
        const char* search;
        int filter;
        const char* banner;
        const char* grid;
    };
    const Case cases[] = {
        // A saved catalogue offline: all of it is shown, and the banner says so.
        { true, true, "", Shell::all, "Sem conexão com o servidor. Mostrando o catálogo salvo; tente “Atualizar lista” depois.", "" },
        // Nothing saved: the banner alone gives the reason, the grid says nothing more.
        { true, false, "", Shell::all, "Sem conexão com o servidor. Verifique a internet. Tente “Atualizar lista” depois.", "" },
        { false, false, "", Shell::all, "", "Nenhum produto no catálogo ainda." },
        { false, true, "", Shell::updates, "", "Nenhum produto nesta lista." },
        { false, true, "  órbita 1 ", Shell::all, "", "" },
    };

    for (auto& c : cases)
    {
        testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.offline = c.offline; });
        testing_support::showCatalogue (store, [&] (Store::CatalogueStatus& status) { status.error = c.offline ? utf8 ("Sem conexão com o servidor. Verifique a internet.") : juce::String(); });
        auto products = c.products ? largeCatalogue() : std::vector<Product>();

        for (auto& p : products)
            p.installed = false;

        store.setProducts (products);

        shell.setFilter (c.filter);
        shell.getSearchBox().setText (utf8 (c.search), false);
        shell.refresh();

        if (c.offline)
        {
            EXPECT_EQ (Shell::offlineMessage (store.getProducts().empty(), store.getCatalogueStatus().error), utf8 (c.banner)) << c.banner;
        }

        EXPECT_EQ (shell.emptyListMessage(), utf8 (c.grid)) << c.grid;
    }
}
