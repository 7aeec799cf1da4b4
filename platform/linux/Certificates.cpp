#include "platform/Platform.h"

#include <openssl/x509.h>

namespace platform
{
    // libcurl on OpenSSL reports the X509_V_ERR_* code of the failed check.
    juce::String certificateErrorText (long verifyResult)
    {
        return juce::String::fromUTF8 (X509_verify_cert_error_string (verifyResult));
    }
}
