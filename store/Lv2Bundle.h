#pragma once

#include <juce_core/juce_core.h>

#include "store/JobContext.h"
#include "store/PackageInstall.h"
#include "store/Product.h"
#include "store/WorkerSettings.h"

/** A product's LV2 bundle in the jobs: which formats a job puts on the disk, the LV2
    bundle's own installation beside the VST3 one, and its removal. The LV2 bundle goes
    the VST3 bundle's way (staging no host sees, the swap, the backup, the receipt, the
    in-use check), in the LV2 folder, under a receipt of its own (lv2ReceiptKey), with
    its backup in backup/<lv2ReceiptKey>. */
namespace lv2bundle
{
    struct Formats
    {
        bool vst3 = true, lv2 = false;
    };

    /** What an installation of the product puts on the disk: VST3 alone for a product
        without an LV2 bundle; else the formats the settings choose, and every format
        already in the user's folders, so an update never leaves one behind. */
    Formats formatsToInstall (const Product& product, const WorkerSettings& settings);

    /** settings.lv2Dir, or the platform's when it names none. */
    juce::File folderOf (const WorkerSettings& settings);

    /** The installation of the product's LV2 bundle out of the same package, made from
        the VST3 one's: the LV2 folder, bundle and receipt, the package's layout checked
        against the VST3 bundle, step names with "lv2:" in front, no progress of its own
        and the package kept. */
    BundleInstall installOf (const BundleInstall& vst3Job, const Product& product, const WorkerSettings& settings);

    /** Before a job takes its product's LV2 bundle out: fails with the "in use" message
        when a program has it loaded. No LV2 bundle in the user's folder: passes. */
    [[nodiscard]] engine::Outcome refuseIfInUse (const juce::String& verb, const engine::JobContext& context);

    /** Takes the product's LV2 bundle out of the LV2 folder as a VST3 bundle's removal
        does: deleted when its receipt describes it, else kept in the backups. Nothing
        there: done. */
    [[nodiscard]] engine::Outcome remove (const engine::JobContext& context, const std::function<void (const char*)>& step);
}
