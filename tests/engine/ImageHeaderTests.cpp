/*
 * Checks that picture dimensions are read from the header bytes alone, and that banners with too
 * large a declared size are turned away. Small helpers assemble PNG, JPEG and GIF data, either by
 * hand or through JUCE's encoders. One test runs a table of such data through the size reader, and
 * the other passes the same oversized headers, then complete pictures, to the banner decoder.
 */
#include "common/PictureFixtures.h"
#include "store/Catalogue.h"
#include "store/ImageHeader.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
    // Each value gives exactly one byte, so anything above 255 would lose its upper bits: 0x1ea
    // would be stored as 0xea.
    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        for (auto v : values)
            block.append (&v, 1);   // little-endian: the low byte first

        return block;
    }

    // Parts are appended in the given order with nothing between them, so segment lengths and
    // markers must already be in the bytes.
    juce::MemoryBlock joined (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock all;

        for (auto& p : parts)
            all.append (p.getData(), p.getSize());

        return all;
    }

    juce::MemoryBlock written (juce::ImageFileFormat& format, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        // The temporary Graphics ends with this statement, so drawing is finished before the image
        // is encoded.
        juce::Graphics (image).fillAll (juce::Colours::teal);
        juce::MemoryOutputStream out;
        // A failed write is reported but does not stop the helper, which still returns whatever
        // bytes were produced.
        EXPECT_TRUE (format.writeImageToStream (image, out));
        return out.getMemoryBlock();
    }

    // A JPEG that claims 65000 x 65000 in a progressive frame header, after an APP0 and a DHT segment.
    const juce::MemoryBlock hugeJpeg = joined ({
        bytes ({ 0xff, 0xd8 }),
        bytes ({ 0xff, 0xe0, 0x00, 0x06, 'J', 'F', 'I', 'F' }),
        bytes ({ 0xff, 0xc4, 0x00, 0x03, 0x00 }),
        bytes ({ 0xff, 0xff, 0xc2, 0x00, 0x0b, 0x08, 0xfd, 0xe8, 0xfd, 0xe8, 0x01, 0x01, 0x11, 0x00 }),
    });

    // A GIF whose screen is 10 x 10 but whose first picture, after a comment, is 60000 x 50000.
    const juce::MemoryBlock hugeGif = joined ({
        juce::MemoryBlock ("GIF89a", 6),
        bytes ({ 10, 0, 10, 0, 0x80, 0, 0 }),           // a global palette of two colours follows
        bytes ({ 0, 0, 0, 255, 255, 255 }),
        bytes ({ '!', 0xfe, 3, 'a', 'b', 'c', 0 }),
        bytes ({ ',', 0, 0, 0, 0, 0x60, 0xea, 0x50, 0xc3, 0 }),
    });
}

TEST (ImageHeader, ReadsTheSizeEachFormatDeclares)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    // JPEG stores sizes high byte first, so fd e8 is 253 * 256 + 232 = 65000; GIF stores them low
    // byte first, so 60 ea is 0xea60 = 60000. The PNG cut at 20 bytes keeps the signature, chunk
    // length, type and width, but no height. 0x80000000 is one more than a 32-bit int can hold.
    const struct { const char* what; juce::MemoryBlock data; bool found; int width, height; } cases[] = {
        { "real png", written (png, 321, 123), true, 321, 123 },
        { "real jpeg", written (jpeg, 640, 360), true, 640, 360 },
        { "png header claiming 100000 x 100000", picture_fixtures::greyPng (100000, 100000, false), true, 100000, 100000 },
        { "png past the int range", picture_fixtures::greyPng (0x80000000u, 1, false), false, 0, 0 },
        { "jpeg frame after other segments", hugeJpeg, true, 65000, 65000 },
        { "gif picture larger than its screen", hugeGif, true, 60000, 50000 },
        { "png cut inside IHDR", juce::MemoryBlock (picture_fixtures::greyPng (10, 10, false).getData(), 20), false, 0, 0 },
        { "jpeg scan before any frame header", bytes ({ 0xff, 0xd8, 0xff, 0xda, 0x00, 0x02 }), false, 0, 0 },
        { "jpeg segment length past the end", bytes ({ 0xff, 0xd8, 0xff, 0xe1, 0xff, 0xff, 0 }), false, 0, 0 },
        { "gif that ends before a picture", joined ({ juce::MemoryBlock ("GIF87a", 6), bytes ({ 1, 0, 1, 0, 0, 0, 0, ';' }) }), false, 0, 0 },
        { "html", juce::MemoryBlock ("<html></html>", 13), false, 0, 0 },
    };

    for (auto& c : cases)
    {
        // Starting at -1 makes a reader that reports success without setting the sizes fail the
        // comparisons below.
        int width = -1, height = -1;
        EXPECT_EQ (imageheader::readPictureSize (c.data.getData(), c.data.getSize(), width, height), c.found) << c.what;

        // Rows that expect failure carry zeros only as fillers; the outputs are not compared
        // there.
        if (c.found)
        {
            EXPECT_EQ (width, c.width) << c.what;
            EXPECT_EQ (height, c.height) << c.what;
        }
    }
}

TEST (ImageHeader, BannersClaimingMoreThanTheLimitAreRefusedBeforeDecoding)
{
    // Header-only files: a decoder would allocate tens of gigabytes for them.
    for (auto& hostile : { picture_fixtures::greyPng (100000, 100000, false), hugeJpeg, hugeGif })
        EXPECT_FALSE (catalogue::decodeBanner (hostile.getData(), hostile.getSize(), 1.0f).isValid());

    // A real, complete picture just past the limit is refused too...
    const auto over = picture_fixtures::greyPng (4097, 4096, true);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (over.getData(), over.getSize()).isValid()) << "the fixture is a real picture";
    // The same bytes have just decoded through JUCE, so a refusal here is not due to a broken
    // picture.
    EXPECT_FALSE (catalogue::decodeBanner (over.getData(), over.getSize(), 1.0f).isValid());

    // ... while one within it decodes.
    const auto within = picture_fixtures::greyPng (1600, 900, true);
    const auto banner = catalogue::decodeBanner (within.getData(), within.getSize(), 1.0f);
    // Stops the test here on failure, so the width is not compared on an invalid image.
    ASSERT_TRUE (banner.isValid());
    EXPECT_EQ (banner.getWidth(), catalogue::bannerDrawWidth);
}
