#include "store/InstallerRunner.h"
#include "store/PackageInstall.h"
#include "store/Store.h"
#include "store/Text.h"
#include "platform/Platform.h"

// The removal job: an application through its uninstaller, a plug-in by taking its
// bundle out of the VST3 folder. Nothing else is ever deleted.
juce::Result Store::removeProduct (const Product& product)
{
    setProgress (-1.0f, "Removendo " + product.name + "...");

    if (! product.isPlugin())
    {
        if (product.uninstallCommand.isEmpty())
            return juce::Result::fail (utf8 (systemText::uninstallerNotFound));

        return runProcess (installer::uninstallArgumentsFor (product),
                           installer::uninstallerTimeoutMs, installer::uninstallerLabel);
    }

    const auto vst3 = workerSettings().vst3Dir;

    // Only a plain name is a bundle of the VST3 folder; any other names nothing there.
    if (! isPlainFileName (product.bundle))
        return juce::Result::ok();

    if (auto cleared = clearLeftovers (vst3, product.slug, product.bundle); cleared.failed())
        return cleared;

    const auto target = vst3.getChildFile (product.bundle);

    if (! isPresent (target))
        return juce::Result::ok();

    const auto trash = vst3.getChildFile (product.bundle + removalSuffix);

    if (onWorkerStep != nullptr)
        onWorkerStep ("remove:move-aside");

    // A host may keep a renamed bundle loaded on Linux, so ask who has it open first.
    if (platform::isInUse (target) || ! platform::moveEntry (target, trash))
        return whyBundleCannotMove (target, product.name);

    if (onWorkerStep != nullptr)
        onWorkerStep ("remove:delete");

    // The bundle is out of the hosts' sight; what cannot be deleted now goes at the
    // start of the next job of this product.
    platform::deleteTree (trash);
    return juce::Result::ok();
}
