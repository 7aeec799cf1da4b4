/*
 * Turns the store's signed JSON documents into typed values and counts who signed them.
 * readEnvelope comes first and splits the bytes into the signed part, its canonical text and the
 * signatures. meetsThreshold checks those signatures against the keys of a Root, while the parse
 * methods read the signed part into a Root, Timestamp, Snapshot or Targets. Parsing does not look
 * at signatures, so a caller needs both steps before relying on a document. When a parse fails,
 * its output may already be partly filled.
 */
#include "store/TufMetadata.h"

#include "base/UntrustedJson.h"
#include "store/CanonicalJson.h"
#include "store/Ed25519.h"
#include "store/Text.h"

#include <set>

namespace
{
    juce::Result malformed (const juce::String& role, const juce::String& what)
    {
        return juce::Result::fail ("Os metadados assinados da loja (" + role + utf8 (") estão malformados: ") + what + ".");
    }

    bool isWholeNumber (const juce::var& value)
    {
        // A var holding the text "3" or the double 3.5 would also convert to an integer, so the
        // type is tested before each cast.
        return value.isInt() || value.isInt64();
    }

    bool isLowerHex (const juce::String& text, int length)
    {
        // Capital digits are refused because digests are compared as plain text elsewhere: "AB"
        // and "ab" would count as different.
        return text.length() == length && text.containsOnly ("0123456789abcdef");
    }

    juce::Result parseCommon (const juce::var& signedPart, const juce::String& role, tuf::Common& common)
    {
        if (! signedPart.isObject())
            return malformed (role, utf8 ("\"signed\" não é um objeto"));

        // Ties the document to its role, so that a signed snapshot, for instance, cannot be read
        // as a targets document. The isString test is needed because toString also converts other
        // types.
        if (signedPart["_type"].toString() != role || ! signedPart["_type"].isString())
            return malformed (role, utf8 ("\"_type\" não é \"") + role + "\"");

        if (! signedPart["spec_version"].isString() || ! signedPart["spec_version"].toString().startsWith ("1."))
            return malformed (role, utf8 ("\"spec_version\" não é 1.x"));

        const auto& version = signedPart["version"];

        if (! isWholeNumber (version) || (juce::int64) version < 1)
            return malformed (role, utf8 ("\"version\" não é um número inteiro positivo"));

        common.version = (juce::int64) version;

        if (! signedPart["expires"].isString() || ! tuf::parseTime (signedPart["expires"].toString(), common.expires))
            return malformed (role, utf8 ("\"expires\" não é uma data"));

        return juce::Result::ok();
    }

    juce::Result parseFileFacts (const juce::var& value, const juce::String& role, tuf::FileFacts& facts)
    {
        if (! value.isObject() || ! isWholeNumber (value["version"]) || (juce::int64) value["version"] < 1)
            return malformed (role, "um arquivo de \"meta\" sem \"version\"");

        facts.version = (juce::int64) value["version"];

        // length and hashes are optional; when absent, the fields of facts keep the values they
        // came with.
        if (value.hasProperty ("length"))
        {
            if (! isWholeNumber (value["length"]) || (juce::int64) value["length"] < 0)
                return malformed (role, utf8 ("\"length\" inválido em \"meta\""));

            facts.length = (juce::int64) value["length"];
        }

        if (value.hasProperty ("hashes"))
        {
            // A "hashes" object without sha256 reads as empty text here and fails the length test,
            // so it is refused and not treated as absent.
            const auto sha = value["hashes"]["sha256"].toString();

            if (! isLowerHex (sha, 64))
                return malformed (role, utf8 ("\"hashes\" sem um sha256 válido em \"meta\""));

            facts.sha256 = sha;
        }

        return juce::Result::ok();
    }
}

//==============================================================================
bool tuf::parseTime (const juce::String& text, juce::Time& time)
{
    // Exactly YYYY-MM-DDTHH:MM:SSZ, the one form TUF's documents use.
    if (text.length() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T'
        || text[13] != ':' || text[16] != ':' || text[19] != 'Z')
        return false;

    // getIntValue does not report bad characters, so every digit position is checked before the
    // numbers are read.
    for (int i : { 0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18 })
        if (! juce::CharacterFunctions::isDigit (text[i]))
            return false;

    const auto year = text.substring (0, 4).getIntValue();
    const auto month = text.substring (5, 7).getIntValue();
    const auto day = text.substring (8, 10).getIntValue();
    const auto hour = text.substring (11, 13).getIntValue();
    const auto minute = text.substring (14, 16).getIntValue();
    const auto second = text.substring (17, 19).getIntValue();

    // Second 60 is accepted, as a leap second is written that way.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;

    // juce::Time counts months from 0, so March is passed as 2; the final false makes it read the
    // fields as UTC, not local time.
    time = juce::Time (year, month - 1, day, hour, minute, second, 0, false);
    return true;
}

juce::String tuf::formatTime (juce::Time time)
{
    // The civil date of a day count (Howard Hinnant's days_from_civil, reversed), in UTC.
    auto seconds = time.toMilliseconds() / 1000;
    auto days = seconds / 86400;
    auto ofDay = seconds % 86400;

    // Division rounds towards zero, so times before 1970 need a correction. One second before the
    // epoch gives day 0 and -1 seconds, which become day -1 and 86399, that is 23:59:59.
    if (ofDay < 0)
    {
        ofDay += 86400;
        --days;
    }

    // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March, the leap day falls
    // at the end of a year and the month lengths follow one formula.
    days += 719468;
    // An era is 400 years, or 146097 days; the subtraction for negative counts makes the division
    // round down.
    const auto era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, days is 719468, era 4 and
    // dayOfEra 135080, which gives yearOfEra 369 and dayOfYear 306.
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months counted from March as 0. In the 1970-01-01 example dayOfYear 306 gives mp 10, day 1
    // and month 1; as January and February belong to the next civil year, 369 + 1600 + 1 makes
    // 1970.
    const auto mp = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const auto month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02dZ", (int) year, (int) month, (int) day,
                                    (int) (ofDay / 3600), (int) (ofDay / 60 % 60), (int) (ofDay % 60));
}

juce::Result tuf::readEnvelope (const juce::MemoryBlock& bytes, const juce::String& role, Envelope& envelope)
{
    // The size limit is handed to the parser too, so the bound holds however the bytes were
    // obtained.
    const auto json = parseUntrustedJson (bytes.getData(), bytes.getSize(), (size_t) maximumMetadataBytes);

    if (! json.isObject())
        return malformed (role, utf8 ("não é JSON"));

    envelope.signedPart = json["signed"];
    // Signatures are checked over this canonical text and not over the bytes as received, so it
    // must be built from the same value that is parsed later.
    const auto canonical = canonicalJson (envelope.signedPart);

    if (! envelope.signedPart.isObject() || ! canonical)
        return malformed (role, utf8 ("sem \"signed\" em forma canônica"));

    envelope.canonicalSigned = *canonical;
    // A reused envelope must not keep the signatures of an earlier document.
    envelope.signatures.clear();

    const auto* signatures = json["signatures"].getArray();

    if (signatures == nullptr)
        return malformed (role, "sem \"signatures\"");

    for (auto& signature : *signatures)
    {
        std::string raw;

        // A signature that cannot be read counts for nothing; others may still reach the threshold.
        if (signature["keyid"].isString() && ed25519::fromLowerHex (signature["sig"].toString(), raw))
            envelope.signatures.emplace_back (signature["keyid"].toString(), raw);
    }

    return juce::Result::ok();
}

// Counts distinct public keys, not signatures. With a threshold of 2, two valid signatures by one
// key listed under two ids give one signer, and the result is false.
bool tuf::meetsThreshold (const Envelope& envelope, const Root& root, const juce::String& role)
{
    const auto found = root.roles.find (role);

    // Without the lower bound, a threshold of 0 would be met by a document with no signatures at
    // all.
    if (found == root.roles.end() || found->second.threshold < 1)
        return false;

    const auto& allowed = found->second.keyIds;
    std::set<std::string> signers;

    for (auto& [keyId, signature] : envelope.signatures)
    {
        // A key that exists in the root but is not assigned to this role does not count for it.
        if (std::find (allowed.begin(), allowed.end(), keyId) == allowed.end())
            continue;

        const auto key = root.keys.find (keyId);

        if (key == root.keys.end() || signers.count (key->second) > 0)
            continue;

        // Only a valid signature marks its key as used, so a bad one does not block a later good
        // one by the same key.
        if (ed25519::verify (key->second, signature, envelope.canonicalSigned))
            signers.insert (key->second);
    }

    return (int) signers.size() >= found->second.threshold;
}

juce::Result tuf::parseRoot (const juce::var& signedPart, Root& root)
{
    const juce::String role ("root");

    if (auto common = parseCommon (signedPart, role, root); common.failed())
        return common;

    // Anything but a real boolean, a missing entry included, counts as false.
    root.consistentSnapshot = signedPart["consistent_snapshot"].isBool() && (bool) signedPart["consistent_snapshot"];
    root.keys.clear();
    root.roles.clear();

    if (auto* keys = signedPart["keys"].getDynamicObject())
    {
        for (auto& key : keys->getProperties())
        {
            // Keys of other types are not ours to use; a role that needs them cannot reach its threshold.
            if (key.value["keytype"].toString() != "ed25519" || key.value["scheme"].toString() != "ed25519")
                continue;

            std::string publicKey;

            // Unlike a key of another type, which is skipped, a broken Ed25519 key rejects the
            // whole root.
            if (! ed25519::fromLowerHex (key.value["keyval"]["public"].toString(), publicKey)
                || publicKey.size() != ed25519::publicKeyBytes)
                return malformed (role, "a chave " + key.name.toString() + utf8 (" não é uma chave Ed25519"));

            root.keys[key.name.toString()] = publicKey;
        }
    }
    else
    {
        return malformed (role, "sem \"keys\"");
    }

    // All four roles must be present and well formed, or the root is rejected.
    for (const char* name : { "root", "timestamp", "snapshot", "targets" })
    {
        const auto& entry = signedPart["roles"][name];
        const auto* keyIds = entry["keyids"].getArray();

        // The range is tested on the 64-bit value, before it is narrowed to int: 4294967297 would
        // otherwise shrink to 1 and lower the threshold.
        if (keyIds == nullptr || ! isWholeNumber (entry["threshold"]) || (juce::int64) entry["threshold"] < 1
            || (juce::int64) entry["threshold"] > 1000)
            return malformed (role, juce::String ("o papel \"") + name + utf8 ("\" sem chaves ou mínimo"));

        RoleKeys keys;
        keys.threshold = (int) (juce::int64) entry["threshold"];

        // Ids are not looked up in root.keys here; meetsThreshold skips an id that has no key.
        for (auto& id : *keyIds)
            keys.keyIds.push_back (id.toString());

        root.roles[name] = keys;
    }

    return juce::Result::ok();
}

juce::Result tuf::parseTimestamp (const juce::var& signedPart, Timestamp& timestamp)
{
    const juce::String role ("timestamp");

    if (auto common = parseCommon (signedPart, role, timestamp); common.failed())
        return common;

    // A missing "snapshot.json" entry arrives as a void value, which parseFileFacts refuses
    // because it is not an object.
    return parseFileFacts (signedPart["meta"]["snapshot.json"], role, timestamp.snapshot);
}

juce::Result tuf::parseSnapshot (const juce::var& signedPart, Snapshot& snapshot)
{
    const juce::String role ("snapshot");

    if (auto common = parseCommon (signedPart, role, snapshot); common.failed())
        return common;

    snapshot.meta.clear();
    auto* meta = signedPart["meta"].getDynamicObject();

    if (meta == nullptr)
        return malformed (role, "sem \"meta\"");

    for (auto& file : meta->getProperties())
    {
        // Fresh for each file, so an optional length or digest is not carried over from the one
        // before.
        FileFacts facts;

        if (auto read = parseFileFacts (file.value, role, facts); read.failed())
            return read;

        snapshot.meta[file.name.toString()] = facts;
    }

    // Other files are optional, but a snapshot that does not list "targets.json" is of no use for
    // finding the targets.
    if (snapshot.meta.count ("targets.json") == 0)
        return malformed (role, "sem \"targets.json\" em \"meta\"");

    return juce::Result::ok();
}

juce::Result tuf::parseTargets (const juce::var& signedPart, Targets& targets)
{
    const juce::String role ("targets");

    if (auto common = parseCommon (signedPart, role, targets); common.failed())
        return common;

    targets.targets.clear();
    auto* list = signedPart["targets"].getDynamicObject();

    if (list == nullptr)
        return malformed (role, "sem \"targets\"");

    for (auto& entry : list->getProperties())
    {
        Target target;
        target.path = entry.name.toString();
        // Missing properties read as empty text. An empty digest is refused below, while an empty
        // slug or version is stored as it is.
        target.sha256 = entry.value["hashes"]["sha256"].toString();
        target.slug = entry.value["custom"]["slug"].toString();
        target.version = entry.value["custom"]["version"].toString();

        if (! isWholeNumber (entry.value["length"]) || (juce::int64) entry.value["length"] < 0
            || ! isLowerHex (target.sha256, 64))
            return malformed (role, "o alvo " + target.path + " sem tamanho ou sha256");

        target.length = (juce::int64) entry.value["length"];

        // A manifest that is not well formed is no manifest: the package itself stays signed.
        const auto& manifest = entry.value["custom"]["manifest"];

        // Digest and length are stored together or not at all, so a filled manifestSha256 comes
        // with a length above zero. When they are left out, trustedManifestSha256 has no signed
        // digest to give for this target.
        if (isLowerHex (manifest["sha256"].toString(), 64) && isWholeNumber (manifest["length"])
            && (juce::int64) manifest["length"] > 0)
        {
            target.manifestSha256 = manifest["sha256"].toString();
            target.manifestLength = (juce::int64) manifest["length"];
        }

        targets.targets.push_back (target);
    }

    return juce::Result::ok();
}
