/*
 * Decides which formats of a product go in, derives the LV2 install job from the VST3 one, and
 * refuses or carries out the removal of the LV2 bundle. JobSteps chains the derived job after the
 * VST3 swap, or runs it alone when only LV2 is wanted. Removal clears leftovers, looks up the
 * receipt, asks whether the bundle is in use, and only then moves it, to the backups or to a
 * set-aside folder for deletion. Receipts are filed under a key made from the slug, apart from the
 * VST3 ones.
 */
#include "store/Lv2Bundle.h"
#include "store/ActivityLog.h"
#include "store/DataFolders.h"
#include "store/FileNames.h"
#include "store/InstallReceipts.h"
#include "store/Lv2Detection.h"
#include "store/Text.h"
#include "platform/Platform.h"

#include <string>

namespace lv2bundle
{
    Formats formatsToInstall (const Product& product, const WorkerSettings& settings)
    {
        if (! product.hasLv2())
            return {};

        Formats formats;
        // A format already installed for the user counts even when the settings leave it out: with
        // only VST3 chosen and a user's LV2 copy present, both flags are true and both get updated
        // together. A system-wide copy alone doesn't count.
        formats.vst3 = pluginFormats::wantsVst3 (settings.formats) || (product.vst3.installed && ! product.vst3.systemWide);
        formats.lv2 = pluginFormats::wantsLv2 (settings.formats) || (product.lv2.installed && ! product.lv2.systemWide);
        return formats;
    }

    juce::File folderOf (const WorkerSettings& settings)
    {
        return settings.lv2Dir.getFullPathName().isNotEmpty() ? settings.lv2Dir : platform::defaultLv2Folder();
    }

    BundleInstall installOf (const BundleInstall& vst3Job, const Product& product, const WorkerSettings& settings)
    {
        auto job = vst3Job;
        job.slug = lv2ReceiptKey (vst3Job.slug);
        job.bundle = product.lv2Bundle;
        // Keeps the VST3 bundle's name, which the line above has just replaced in this copy.
        job.layoutBundle = vst3Job.bundle;
        job.vst3Dir = folderOf (settings);
        job.progress = nullptr;
        job.afterSwap = nullptr;
        // The package still belongs to the VST3 job; JobSteps turns this on, and restores the
        // progress, when LV2 goes in alone.
        job.deletePackage = false;

        // The prefixed name is a temporary, valid only during the call: a hook that keeps the
        // pointer must copy the text.
        if (const auto hook = vst3Job.step; hook != nullptr)
            job.step = [hook] (const char* name) { hook (("lv2:" + std::string (name)).c_str()); };

        return job;
    }

    engine::Outcome refuseIfInUse (const juce::String& verb, const engine::JobContext& context)
    {
        const auto& product = context.product;

        if (! product.hasLv2() || ! isPlainFileName (product.lv2Bundle))
            return engine::Outcome::ok();

        const auto target = folderOf (context.settings).getChildFile (product.lv2Bundle);

        if (! isPresent (target))
            return engine::Outcome::ok();

        // The leading :: is needed: inside this namespace the plain name finds this two-argument
        // function first.
        return ::refuseIfInUse (verb, product.slug, product.name, target, context.notes.get());
    }

    engine::Outcome remove (const engine::JobContext& context, const std::function<void (const char*)>& step)
    {
        const auto& product = context.product;

        if (! product.hasLv2() || ! isPlainFileName (product.lv2Bundle))
            return engine::Outcome::ok();

        const auto folder = folderOf (context.settings);
        const auto key = lv2ReceiptKey (product.slug);
        const auto backupRoot = sharedDataFolder().getChildFile ("backup");

        // Repeated even after JobSteps::run has cleared, since this function isn't told so.
        if (auto cleared = clearLeftovers (folder, key, product.lv2Bundle); cleared.failed())
            return cleared;

        const auto target = folder.getChildFile (product.lv2Bundle);

        if (! isPresent (target))
            return engine::Outcome::ok();

        const auto receiptsFolder = receipts::defaultFolder();
        const auto receipt = receipts::matching (receiptsFolder, key, target);
        const auto added = receipt ? receipts::filesAddedTo (receipt->files, target) : juce::StringArray();

        if (step != nullptr)
            step ("lv2:remove:move-aside");

        if (auto refused = ::refuseIfInUse ("remover", product.slug, product.name, target, context.notes.get()); refused.failed())
            return refused;

        // As for a VST3 bundle: one Vessa did not install, or with files added since, is kept.
        if (! receipt || ! added.isEmpty())
        {
            const auto why = added.isEmpty() ? juce::String()
                                             : utf8 ("tem arquivos adicionados depois da instalação (")
                                                   + escapeControls (added.joinIntoString (", ")) + ")";

            if (! keepForeignBundle ("remover", key, target, backupRoot, context.notes != nullptr ? &context.notes->keptIn : nullptr, why))
                return engine::Outcome::fail (engine::Cause::couldNotKeepForeignCopy, target);

            receipts::remove (receiptsFolder, key);
            return engine::Outcome::ok();
        }

        // Renamed out of the hosts' sight first: below the folder they read, never beside.
        const auto aside = setAsideFolderFor (folder, product.lv2Bundle);
        const auto trash = aside.getChildFile (product.lv2Bundle + removalSuffix);

        if ((! aside.isDirectory() && aside.createDirectory().failed()) || ! platform::moveEntry (target, trash))
            return whyBundleCannotMove (target, product.name);

        // Dropped only after the move worked: if it fails, the receipt stays and a later attempt
        // still knows the bundle as installed by Vessa.
        receipts::remove (receiptsFolder, key);

        if (step != nullptr)
            step ("lv2:remove:delete");

        // Best effort: out of sight already; what stays goes at the next job of this product.
        (void) platform::deleteTree (trash);
        return engine::Outcome::ok();
    }
}
