#include "store/Lv2Detection.h"
#include "store/ActivityLog.h"
#include "store/FileNames.h"
#include "store/InstallReceipts.h"
#include "store/OutsideFiles.h"
#include "store/Text.h"
#include "store/Versions.h"
#include "platform/Platform.h"

#include <serd/serd.h>

#include <string>
#include <vector>

// An LV2 bundle's version, from the Turtle its manifest names. serd reads the Turtle;
// this file only picks the few statements it needs out of what serd hands over.

juce::String Lv2Version::text() const
{
    return isKnown() ? juce::String (minor) + "." + juce::String (juce::jmax (micro, 0)) : juce::String ("?");
}

namespace
{
    const std::string lv2Plugin = "http://lv2plug.in/ns/lv2core#Plugin";
    const std::string lv2Minor = "http://lv2plug.in/ns/lv2core#minorVersion";
    const std::string lv2Micro = "http://lv2plug.in/ns/lv2core#microVersion";
    const std::string rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
    const std::string rdfsSeeAlso = "http://www.w3.org/2000/01/rdf-schema#seeAlso";

    /** What one file says of interest: the plug-ins it types, in order, and the
        seeAlso and version statements of every subject. */
    struct Statements
    {
        SerdEnv* env = nullptr;
        std::vector<std::string> plugins;
        std::vector<std::pair<std::string, std::string>> seeAlso;
        std::vector<std::pair<std::string, int>> minors, micros;
    };

    /** The node as a full URI (prefixes expanded, relative ones resolved); empty for
        a blank node or a literal. */
    std::string expanded (const SerdEnv* env, const SerdNode* node)
    {
        if (node == nullptr || (node->type != SERD_URI && node->type != SERD_CURIE))
            return {};

        auto full = serd_env_expand_node (env, node);
        std::string text (full.buf != nullptr ? (const char*) full.buf : "", full.n_bytes);
        serd_node_free (&full);
        return text;
    }

    /** A version number: a plain decimal literal of a few digits, else -1. */
    int wholeNumber (const SerdNode* node)
    {
        if (node == nullptr || node->type != SERD_LITERAL || node->n_bytes == 0 || node->n_bytes > 6)
            return -1;

        int value = 0;

        for (size_t i = 0; i < node->n_bytes; ++i)
        {
            const auto c = node->buf[i];

            if (c < '0' || c > '9')
                return -1;

            value = value * 10 + (c - '0');
        }

        return value;
    }

    SerdStatus onBase (void* handle, const SerdNode* uri)
    {
        return serd_env_set_base_uri (static_cast<Statements*> (handle)->env, uri);
    }

    SerdStatus onPrefix (void* handle, const SerdNode* name, const SerdNode* uri)
    {
        return serd_env_set_prefix (static_cast<Statements*> (handle)->env, name, uri);
    }

    SerdStatus onStatement (void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                            const SerdNode* predicate, const SerdNode* object, const SerdNode*, const SerdNode*)
    {
        auto& found = *static_cast<Statements*> (handle);
        const auto verb = expanded (found.env, predicate);

        if (verb != rdfType && verb != rdfsSeeAlso && verb != lv2Minor && verb != lv2Micro)
            return SERD_SUCCESS;

        const auto who = expanded (found.env, subject);

        if (who.empty())
            return SERD_SUCCESS;

        if (verb == rdfType && expanded (found.env, object) == lv2Plugin)
            found.plugins.push_back (who);
        else if (verb == rdfsSeeAlso)
            found.seeAlso.emplace_back (who, expanded (found.env, object));
        else if (verb == lv2Minor || verb == lv2Micro)
            (verb == lv2Minor ? found.minors : found.micros).emplace_back (who, wholeNumber (object));

        return SERD_SUCCESS;
    }

    SerdStatus onError (void*, const SerdError*)
    {
        return SERD_SUCCESS; // a broken file simply states no version
    }

    /** serd descends into every blank node and collection on the stack, so a file with
        too many of them is not handed to it at all. */
    bool nestingWithinLimit (const juce::MemoryBlock& bytes)
    {
        int count = 0;

        for (size_t i = 0; i < bytes.getSize(); ++i)
            if (const auto c = bytes[i]; c == '[' || c == '(')
                if (++count > lv2caps::turtleNestingLimit)
                    return false;

        return true;
    }

    /** The statements of one Turtle file of the bundle, read through the door. False
        when the file could not be read or was refused. */
    bool readTurtle (const juce::File& file, const std::string& baseUri, Statements& found)
    {
        auto bytes = readOutsideBytes (file, lv2caps::turtleFile);

        if (! bytes)
            return false;

        if (! nestingWithinLimit (*bytes))
        {
            appendLog (utf8 ("arquivo recusado: ") + escapeControls (file.getFullPathName()) + utf8 (" (mais de ")
                       + juce::String (lv2caps::turtleNestingLimit) + utf8 (" nós em branco e listas)"));
            return false;
        }

        bytes->append ("", 1); // serd reads up to a NUL

        auto base = serd_node_from_string (SERD_URI, (const uint8_t*) baseUri.c_str());
        found.env = serd_env_new (&base);

        auto* reader = serd_reader_new (SERD_TURTLE, &found, nullptr, onBase, onPrefix, onStatement, nullptr);
        serd_reader_set_error_sink (reader, onError, nullptr);
        (void) serd_reader_read_string (reader, (const uint8_t*) bytes->getData());
        serd_reader_free (reader);

        serd_env_free (found.env);
        found.env = nullptr;
        return true;
    }

    /** The bundle's folder as a file URI ending in "/", which relative names resolve against. */
    std::string folderUri (const juce::File& bundle)
    {
        const auto path = bundle.getFullPathName() + juce::File::getSeparatorString();
        SerdURI parts;
        auto node = serd_node_new_file_uri ((const uint8_t*) path.toRawUTF8(), nullptr, &parts, true);
        std::string uri (node.buf != nullptr ? (const char*) node.buf : "", node.n_bytes);
        serd_node_free (&node);
        return uri;
    }

    /** The file of the bundle a seeAlso URI names: only plain names below the bundle,
        never through a link. Empty when it names anything else. */
    juce::File fileInBundle (const juce::File& bundle, const std::string& bundleUri, const std::string& uri)
    {
        if (uri.size() <= bundleUri.size() || uri.compare (0, bundleUri.size(), bundleUri) != 0)
            return {};

        const auto relative = juce::String::fromUTF8 (uri.c_str() + bundleUri.size());

        if (relative.containsAnyOf ("?#"))
            return {};

        auto file = bundle;

        for (const auto& part : juce::StringArray::fromTokens (relative, "/", {}))
        {
            const auto name = juce::URL::removeEscapeChars (part);

            if (! isPlainFileName (name))
                return {};

            file = file.getChildFile (name);

            if (platform::inspectEntry (file).isLink)
                return {};
        }

        return file;
    }

    int firstFor (const std::vector<std::pair<std::string, int>>& list, const std::string& subject)
    {
        for (const auto& [who, value] : list)
            if (who == subject && value >= 0)
                return value;

        return -1;
    }
}

Lv2Version readLv2Version (const juce::File& bundleFolder)
{
    Lv2Version version;

    // Hosts read a bundle through a link, but this client reads nothing through one.
    if (const auto facts = platform::inspectEntry (bundleFolder); ! facts.isFolder || facts.isLink)
        return version;

    const auto bundleUri = folderUri (bundleFolder);
    Statements manifest;

    if (! readTurtle (bundleFolder.getChildFile ("manifest.ttl"), bundleUri + "manifest.ttl", manifest)
        || manifest.plugins.empty())
        return version;

    const auto& plugin = manifest.plugins.front();
    version.minor = firstFor (manifest.minors, plugin);
    version.micro = firstFor (manifest.micros, plugin);

    // The plug-in's data usually sits in a file of its own that the manifest points to.
    int filesRead = 0;

    for (const auto& [who, where] : manifest.seeAlso)
    {
        if (version.minor >= 0 && version.micro >= 0)
            break;

        if (who != plugin || filesRead >= lv2caps::seeAlsoFiles)
            continue;

        const auto file = fileInBundle (bundleFolder, bundleUri, where);

        if (file == juce::File())
            continue;

        Statements data;
        ++filesRead;

        if (! readTurtle (file, where, data))
            continue;

        if (version.minor < 0)
            version.minor = firstFor (data.minors, plugin);

        if (version.micro < 0)
            version.micro = firstFor (data.micros, plugin);
    }

    // A micro version alone states no version; a minor one alone has micro 0.
    if (version.minor < 0)
        return {};

    version.micro = juce::jmax (version.micro, 0);
    return version;
}

//==============================================================================
Lv2Folders Lv2Folders::ofPlatform()
{
    return { platform::defaultLv2Folder(), platform::systemLv2Folders() };
}

juce::String lv2ReceiptKey (const juce::String& slug)
{
    return slug + "@lv2";
}

Product::FormatFound readInstalledLv2 (const juce::File& bundleFolder, const juce::String& slug, const juce::File& receiptsFolder)
{
    Product::FormatFound found;
    found.installed = true;
    found.location = bundleFolder.getFullPathName();

    if (const auto version = readLv2Version (bundleFolder); version.isKnown())
    {
        found.version = version.text();
        found.development = version.isDevelopment();
        return found;
    }

    found.version = "?";

    if (receiptsFolder.getFullPathName().isNotEmpty())
        if (const auto receipt = receipts::matching (receiptsFolder, lv2ReceiptKey (slug), bundleFolder);
            receipt && receipt->version.isNotEmpty())
            found.version = lv2FormOfVersion (receipt->version);

    return found;
}

void detectLv2 (Product& p, const Lv2Folders& folders, const juce::File& receiptsFolder)
{
    p.lv2 = {};
    p.vst3 = {};

    if (p.installed)
        p.vst3 = { true, p.installedVersion, p.installLocation, p.systemWide, false };

    if (! p.hasLv2() || ! isPlainFileName (p.lv2Bundle))
        return;

    auto search = folders.system;

    if (folders.user.getFullPathName().isNotEmpty())
        search.insert (0, folders.user);

    for (const auto& folder : search)
    {
        if (const auto bundle = folder.getChildFile (p.lv2Bundle); bundle.isDirectory())
        {
            p.lv2 = readInstalledLv2 (bundle, p.slug, receiptsFolder);
            p.lv2.systemWide = folder != folders.user;
            break;
        }
    }

    if (p.lv2.installed && ! p.vst3.installed)
    {
        p.installed = true;
        p.installedVersion = p.lv2.version;
        p.installLocation = p.lv2.location;
        p.systemWide = p.lv2.systemWide;
    }
}
