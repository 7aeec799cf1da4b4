#include "store/ApiClient.h"
#include "store/Text.h"

// Placeholder until the HTTP layer lands: every request reads as "no connection".
ApiResponse requestJson (const juce::String&, const juce::String&, const juce::String&)
{
    ApiResponse response;
    response.error = utf8 ("Sem conexão com o servidor. Verifique a internet.");
    return response;
}
