#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

// A small VST3 host on JUCE's own hosting code, driven by the host tests as a separate
// process, the way a DAW would meet the VST3 folder:
//   vessa-test-host scan FOLDER...               every bundle found, loaded and run once
//   vessa-test-host hold READY RELEASE FOLDER... the same, then keeps them loaded, writes
//                                                READY and waits until RELEASE exists
// Each bundle found prints "found PATH"; each one loaded and run prints
// "loaded NAME VERSION PATH"; one that fails prints "failed PATH: REASON".
namespace
{
    bool processOneBlock (juce::AudioPluginInstance& plugin)
    {
        constexpr int blockSize = 64;
        plugin.setPlayConfigDetails (2, 2, 48000.0, blockSize);
        plugin.prepareToPlay (48000.0, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (channel, i, 1.0f);

        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
        plugin.releaseResources();

        // The probe halves what it gets; anything else did not run.
        return std::abs (buffer.getSample (0, blockSize - 1) - 0.5f) < 1.0e-4f;
    }

    juce::OwnedArray<juce::AudioPluginInstance> loadAll (const juce::StringArray& folders)
    {
        juce::VST3PluginFormat format;
        juce::FileSearchPath path;

        for (auto& folder : folders)
            path.add (juce::File (folder));

        juce::OwnedArray<juce::AudioPluginInstance> loaded;

        for (auto& file : format.searchPathsForPlugins (path, true, false))
        {
            std::cout << "found " << file << std::endl;

            juce::OwnedArray<juce::PluginDescription> types;
            format.findAllTypesForFile (types, file);

            if (types.isEmpty())
            {
                std::cout << "failed " << file << ": no plug-in in it" << std::endl;
                continue;
            }

            for (auto* type : types)
            {
                juce::String error;
                auto instance = format.createInstanceFromDescription (*type, 48000.0, 64, error);

                if (instance == nullptr)
                {
                    std::cout << "failed " << file << ": " << error << std::endl;
                    continue;
                }

                if (! processOneBlock (*instance))
                {
                    std::cout << "failed " << file << ": the block did not go through" << std::endl;
                    continue;
                }

                std::cout << "loaded " << type->name << " " << type->version << " " << file << std::endl;
                loaded.add (instance.release());
            }
        }

        return loaded;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() >= 2 && args[0] == "scan")
    {
        args.remove (0);
        loadAll (args);
        return 0;
    }

    if (args.size() >= 4 && args[0] == "hold")
    {
        const juce::File ready (args[1]), release (args[2]);
        args.removeRange (0, 3);

        auto loaded = loadAll (args);
        ready.replaceWithText ("ready");

        // Bounded, so a test that forgets to let go never leaves a host behind for long.
        for (int i = 0; i < 6000 && ! release.exists(); ++i)
            juce::Thread::sleep (10);

        loaded.clear();
        return 0;
    }

    std::cerr << "usage: vessa-test-host scan FOLDER... | hold READY RELEASE FOLDER..." << std::endl;
    return 2;
}
