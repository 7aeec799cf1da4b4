#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>

// The smallest real VST3 plug-in the host tests install: it halves its input, so a
// host can tell that a block really went through it. With ZELVOR_PROBE_LICENCE set in
// the host's environment it activates itself on load, as some vendors' plug-ins do:
// it writes that text to Contents/Resources/licence.key inside its own bundle.
class ProbeProcessor final : public juce::AudioProcessor
{
public:
    ProbeProcessor()
        : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                           .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        if (const auto* licence = std::getenv ("ZELVOR_PROBE_LICENCE"))
        {
            // The module is Contents/<architecture>/ZelvorProbe.so.
            const auto module = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            const auto resources = module.getParentDirectory().getParentDirectory().getChildFile ("Resources");

            if (resources.createDirectory().wasOk())
                resources.getChildFile ("licence.key").replaceWithText (licence);
        }
    }

    const juce::String getName() const override                 { return JucePlugin_Name; }
    void prepareToPlay (double, int) override                   {}
    void releaseResources() override                            {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        // Works in place on all channels: a block of 1.0 comes out as 0.5, the value the host
        // compares against.
        buffer.applyGain (0.5f);
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // Refuses mono, and also a stereo output with a missing or different input.
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
            && layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet();
    }

    juce::AudioProcessorEditor* createEditor() override         { return nullptr; }
    bool hasEditor() const override                             { return false; }
    bool acceptsMidi() const override                           { return false; }
    bool producesMidi() const override                          { return false; }
    double getTailLengthSeconds() const override                { return 0.0; }
    // One program, not zero, because some hosts cope badly with a plug-in that reports none.
    int getNumPrograms() override                               { return 1; }
    int getCurrentProgram() override                            { return 0; }
    void setCurrentProgram (int) override                       {}
    const juce::String getProgramName (int) override            { return {}; }
    void changeProgramName (int, const juce::String&) override  {}
    void getStateInformation (juce::MemoryBlock&) override      {}
    void setStateInformation (const void*, int) override        {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProbeProcessor)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The caller takes ownership and deletes the processor.
    return new ProbeProcessor();
}
