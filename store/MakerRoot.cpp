/*
 * Hands out the store's root metadata, a TUF document in JSON held in the program, as a block of
 * bytes. It gives the root, snapshot, targets and timestamp roles one ed25519 key apiece, each
 * with a threshold of 1, so one signature by its key satisfies a role.
 */
#include "store/StoreTrust.h"

#include <cstring>

// The first root of the maker's store, signed by its offline root key; only its
// public keys are here. A later root reaches clients as N.root.json, signed by the
// old root keys and the new.
juce::MemoryBlock storetrust::builtInRoot()
{
    // The signature covers the content of "signed", so changing a key, role, expiry or version
    // there calls for a new signature by the key listed under the root role. The raw string keeps
    // the JSON's quotes unescaped; a line break added inside it would become part of the text.
    static const char* const root = R"tuf({"signatures":[{"keyid":"ed49b205393d2c66e0915087f55e457a716d7ededb7cf1de91f1b6c31073c83c","sig":"ed0174639aa1141d2864c16eb73ccff861c1deaa7956020360b1e2a12abc1ff32e94296a1421cfe15dbab52c730213c823fb69f731534cb948db35429e03b40f"}],"signed":{"_type":"root","consistent_snapshot":true,"expires":"2028-01-04T07:34:22Z","keys":{"00dfff4f554beaa9a73e201157b5d49efc6821907f8df23634aee90b93bee36f":{"keyid_hash_algorithms":["sha256","sha512"],"keytype":"ed25519","keyval":{"public":"25cb0e9c2264da5a4e654d297197dddc759a9e8b18119cb718fa709c651176aa"},"scheme":"ed25519"},"2932178c4262bff29f18940a7ad3d29a68d136d21703db9956435c46a808156f":{"keyid_hash_algorithms":["sha256","sha512"],"keytype":"ed25519","keyval":{"public":"6f30e9e7ab3cac7ae4ce09807fb5c276430103126da982a7403eaba90bb7e53d"},"scheme":"ed25519"},"2bbc5ae17d62d28fdfe2c3831cfbb02546161d4335626c6dde0475a09920c291":{"keyid_hash_algorithms":["sha256","sha512"],"keytype":"ed25519","keyval":{"public":"bd089e12374c43536d5ecfce580210330cd6fb836bde84f57bf14e1df5729b20"},"scheme":"ed25519"},"ed49b205393d2c66e0915087f55e457a716d7ededb7cf1de91f1b6c31073c83c":{"keyid_hash_algorithms":["sha256","sha512"],"keytype":"ed25519","keyval":{"public":"d40adb3b0a22ef0690516411dcc0ddb7f884ff5cf1e47d42b825dd75f90a8f74"},"scheme":"ed25519"}},"roles":{"root":{"keyids":["ed49b205393d2c66e0915087f55e457a716d7ededb7cf1de91f1b6c31073c83c"],"threshold":1},"snapshot":{"keyids":["2bbc5ae17d62d28fdfe2c3831cfbb02546161d4335626c6dde0475a09920c291"],"threshold":1},"targets":{"keyids":["00dfff4f554beaa9a73e201157b5d49efc6821907f8df23634aee90b93bee36f"],"threshold":1},"timestamp":{"keyids":["2932178c4262bff29f18940a7ad3d29a68d136d21703db9956435c46a808156f"],"threshold":1}},"spec_version":"1.0.31","version":1}})tuf";
    // strlen leaves out the closing NUL, so the block ends at the last brace. MemoryBlock copies
    // the text.
    return juce::MemoryBlock (root, std::strlen (root));
}
