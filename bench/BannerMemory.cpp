// Resident memory of 200 products' banner pictures held decoded, as the catalogue
// keeps them: at the full 1600 x 900 the service sends, and capped to what the
// screens draw (catalogue::decodeBanner) at display scales 1 and 2.
//
// Each measurement runs in a child process of its own, so memory one of them
// freed cannot flatter the next.
//
//   vessa_bench_banner_memory            runs all three and prints a table
//   vessa_bench_banner_memory --one MODE PICTURE   (internal) one measurement

#include "store/Catalogue.h"
#include "store/Product.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    constexpr int productCount = 200;

    long statusKilobytes (const char* field)
    {
        std::ifstream in ("/proc/self/status");
        std::string line;
        const std::string prefix = std::string (field) + ":";

        while (std::getline (in, line))
            if (line.rfind (prefix, 0) == 0)
                return std::stol (line.substr (prefix.size()));

        return -1;
    }

    // A banner like the demo store's: gradients, soft shapes and grain, so the
    // PNG is about as large and as slow to decode as a real one.
    juce::MemoryBlock makeBannerPng()
    {
        juce::Image image (juce::Image::ARGB, 1600, 900, true);

        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0e0924), 0, 0, juce::Colour (0xff361870), 1600, 900, false));
            g.fillAll();

            juce::Random random (42);

            for (int i = 0; i < 40; ++i)
            {
                g.setColour (juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                           (juce::uint8) random.nextInt (256), 0.25f));
                g.fillEllipse ((float) random.nextInt (1600), (float) random.nextInt (900), 220.0f, 220.0f);
            }

            for (int y = 0; y < 900; ++y)
                for (int x = 0; x < 1600; x += 3)
                    image.setPixelAt (x, y, image.getPixelAt (x, y).brighter (random.nextFloat() * 0.08f));
        }

        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    int measureOne (const juce::String& mode, const juce::File& pictureFile)
    {
        juce::MemoryBlock bytes;

        if (! pictureFile.loadFileAsData (bytes))
            return 1;

        std::vector<juce::Image> pictures ((size_t) productCount);
        const auto before = statusKilobytes ("VmRSS");
        const auto start = juce::Time::getMillisecondCounterHiRes();

        for (auto& picture : pictures)
        {
            if (mode == "full")
                picture = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
            else
                picture = catalogue::decodeBanner (bytes.getData(), bytes.getSize(), mode == "capped2" ? 2.0f : 1.0f);
        }

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        const auto after = statusKilobytes ("VmRSS");

        std::printf ("%s %d %d %ld %ld %.1f\n", mode.toRawUTF8(), pictures[0].getWidth(),
                     pictures[0].getHeight(), after - before, statusKilobytes ("VmHWM"), elapsed / productCount);
        return 0;
    }
}

int main (int argc, char** argv)
{
    // Fonts and threads the measurement touches are released on the way out.
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc == 4 && juce::String (argv[1]) == "--one")
        return measureOne (argv[2], juce::File (juce::String::fromUTF8 (argv[3])));

    auto picture = juce::File::createTempFile (".png");
    auto png = makeBannerPng();
    picture.replaceWithData (png.getData(), png.getSize());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    std::printf ("%d banners of 1600 x 900 (PNG of %zu bytes), resident memory they add:\n\n", productCount, png.getSize());
    std::printf ("%-22s %11s %14s %12s %14s\n", "decoded as", "size", "added RSS", "peak RSS", "decode/banner");

    for (auto* mode : { "full", "capped1", "capped2" })
    {
        juce::ChildProcess child;

        if (! child.start (juce::StringArray { self, "--one", mode, picture.getFullPathName() }, juce::ChildProcess::wantStdOut))
            return 1;

        // The figures are the last line; a debug build prints its banner first.
        auto lines = juce::StringArray::fromLines (child.readAllProcessOutput().trim());
        auto fields = juce::StringArray::fromTokens (lines[lines.size() - 1], " ", {});

        if (fields.size() < 6)
            return 1;

        const char* label = fields[0] == "full" ? "full picture"
                          : fields[0] == "capped1" ? "capped, scale 1" : "capped, scale 2";

        std::printf ("%-22s %5s x %-5s %11.1f MB %9.1f MB %11s ms\n", label, fields[1].toRawUTF8(), fields[2].toRawUTF8(),
                     fields[3].getDoubleValue() / 1024.0, fields[4].getDoubleValue() / 1024.0, fields[5].toRawUTF8());
    }

    picture.deleteFile();
    return 0;
}
