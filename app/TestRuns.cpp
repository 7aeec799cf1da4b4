#include "app/VessaApp.h"
#include "store/Session.h"
#include "app/MainComponent.h"
#include "store/ActivityLog.h"
#include "store/Text.h"

// The two command-line runs, driven by a 200 ms timer: a screenshot of a named
// screen, and an install test that installs or removes one product.

void VessaApp::timerCallback()
{
    const auto elapsed = juce::Time::getMillisecondCounter() - startTime;

    if (elapsed > 120000)
    {
        finishRun ("ERRO tempo esgotado", exitCode::timedOut);
        return;
    }

    if (runMode == screenshot)
        screenshotTick (elapsed);
    else if (runMode == installTest && elapsed >= 1000)
        installTestTick();
}

void VessaApp::screenshotTick (juce::uint32 elapsed)
{
    auto* content = mainWindow->mainComponent;
    auto& store = content->getStore();

    if (store.getSession().isSignedIn())
    {
        if (store.getCatalogueStatus().loading)
            return;

        if (store.bannersPending())
            return;
    }

    if (elapsed < 1500)
        return;

    if (! screenShown)
    {
        content->showScreen (screenName);
        screenShown = true;
        screenShownTime = elapsed;
        return;
    }

    if (elapsed - screenShownTime < 600)
        return;

    auto image = content->createComponentSnapshot (content->getLocalBounds(), true, 1.0f);

    // Drawing it asked for pictures not decoded yet: the next tick draws it again with them.
    // A banner that is no picture (an error page came instead) is waited for as well, so
    // the run ends on its time-out rather than with the name in the banner's place.
    if (store.bannersPending() || (store.getSession().isSignedIn() && store.bannersMissing()))
        return;
    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (screenshotPath));

    // A folder is never deleted or written over.
    bool saved = false;

    if (! file.isDirectory())
    {
        file.deleteFile();
        juce::FileOutputStream out (file, 16384);

        if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        {
            out.flush();
            saved = out.getStatus().wasOk();
        }
    }

    if (saved)
        finishRun ("OK " + screenshotPath, exitCode::ok);
    else
        finishRun (utf8 ("ERRO não foi possível gravar a imagem em ") + screenshotPath, exitCode::screenshotNotSaved);
}

void VessaApp::installTestTick()
{
    auto& store = mainWindow->mainComponent->getStore();

    if (store.getCatalogueStatus().loading || store.getProducts().empty())
        return;

    auto yesNo = [] (bool b) { return juce::String (b ? "1" : "0"); };

    if (testPhase == 0)
    {
        const auto product = store.findProduct (testSlug);

        if (! product.has_value())
        {
            finishRun ("ERRO produto inexistente", exitCode::noSuchProduct);
            return;
        }

        // Versions come from the catalogue and from the installed package.
        std::printf ("antes: instalado=%s versao=%s nova=%s\n", yesNo (product->installed).toRawUTF8(),
                     escapeControls (product->installedVersion).toRawUTF8(),
                     escapeControls (product->latestVersion).toRawUTF8());
        std::fflush (stdout);

        testError.clear();
        store.setErrorHandler ([this] (const juce::String& title, const juce::String& message) {
            testError = title + ": " + message;
        });

        // The run's lines are the plain message, without the window's extra lines and notices.
        store.setJobMessageHandler (nullptr);

        store.enqueue (testSlug, commandLine.has ("--remover") ? JobKind::Remove : JobKind::Install);
        testPhase = 1;
        return;
    }

    if (store.isBusy() || store.getCatalogueStatus().detecting)
        return;

    if (++testPhase < 4)
        return;

    // A refresh may have dropped the product meanwhile: report it as not found.
    Product gone;
    const auto product = store.findProduct (testSlug);
    auto& p = product.has_value() ? *product : gone;

    std::printf ("depois: instalado=%s versao=%s pasta=%s\n", yesNo (p.installed).toRawUTF8(),
                 escapeControls (p.installedVersion).toRawUTF8(), escapeControls (p.installLocation).toRawUTF8());
    std::fflush (stdout);

    if (testError.isNotEmpty())
        finishRun ("ERRO " + testError, exitCode::jobFailed);
    else
        finishRun ("OK", exitCode::ok);
}
