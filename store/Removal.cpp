#include "store/DataFolders.h"
#include "store/InstallReceipts.h"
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
    {
        // Hosts also load it from the machine-wide folders, which the system's packages own.
        for (const auto& folder : platform::systemVst3Folders())
            if (const auto system = folder.getChildFile (product.bundle); system.isDirectory())
                return juce::Result::fail (product.name + utf8 (" foi instalado no sistema, em ") + system.getFullPathName()
                                           + utf8 (". Remova-o com o gerenciador de pacotes do sistema."));

        return juce::Result::ok();
    }

    const auto receiptsFolder = receipts::defaultFolder();
    const bool ours = receipts::matching (receiptsFolder, product.slug, target).has_value();
    const auto trash = vst3.getChildFile (product.bundle + removalSuffix);

    if (onWorkerStep != nullptr)
        onWorkerStep ("remove:move-aside");

    // A host may keep a renamed bundle loaded on Linux, so ask who has it open first.
    if (auto refused = refuseIfInUse ("remover", product.slug, product.name, target); refused.failed())
        return refused;

    if (! ours)
    {
        // Not installed by Vessa: taken out of the VST3 folder into the backups, never deleted.
        if (! keepForeignBundle ("remover", product.slug, target, sharedDataFolder().getChildFile ("backup")))
            return juce::Result::fail (utf8 ("Não consegui guardar uma cópia de ") + target.getFullPathName()
                                       + utf8 (", que não foi instalado pelo Vessa."));

        receipts::remove (receiptsFolder, product.slug);
        return juce::Result::ok();
    }

    if (! platform::moveEntry (target, trash))
        return whyBundleCannotMove (target, product.name);

    receipts::remove (receiptsFolder, product.slug);

    if (onWorkerStep != nullptr)
        onWorkerStep ("remove:delete");

    // Best effort: the bundle is out of the hosts' sight; what cannot be deleted now
    // goes at the start of the next job of this product.
    (void) platform::deleteTree (trash);
    return juce::Result::ok();
}
