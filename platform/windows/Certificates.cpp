#include "platform/Platform.h"
#include "platform/windows/WindowsText.h"

namespace platform
{
    // libcurl on Schannel reports the SEC_E_* or CERT_E_* status of the failed
    // check, which the system can put in words.
    juce::String certificateErrorText (long verifyResult)
    {
        return windows::describeError ((DWORD) verifyResult);
    }
}
