#include "app/VessaApp.h"
#include "platform/Platform.h"

#include <cstdio>

static juce::JUCEApplicationBase* createVessaApp()
{
    return new VessaApp();
}

int main (int argc, char* argv[])
{
    // JUCE crashes when it cannot open a display, so say so plainly instead.
    if (! platform::hasGraphicalSession())
    {
        std::fputs ("vessa: este programa precisa de uma sess\xc3\xa3o gr\xc3\xa1" "fica (X11); "
                    "nenhuma tela foi encontrada em DISPLAY.\n", stderr);
        return 1;
    }

    juce::JUCEApplicationBase::createInstance = &createVessaApp;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
