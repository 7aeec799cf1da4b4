#include "platform/linux/AtspiWire.h"

// A text field's calls: its text and caret (Text), and changes to it (EditableText),
// made as one new text handed to the model. A password field's text is empty here.

namespace atspi
{
    DBusMessage* answerText (Call& c)
    {
        const auto args = intArguments (c.message);
        auto arg = [&args] (size_t i) { return i < args.size() ? args[i] : (juce::int64) 0; };
        const auto& text = c.node.text;
        const auto length = text.length();
        auto clamp = [length] (juce::int64 offset) { return (int) juce::jlimit ((juce::int64) 0, (juce::int64) length, offset); };

        if (c.member == "GetText")
        {
            const auto end = arg (1) < 0 ? length : clamp (arg (1));
            return replyString (c, text.substring (clamp (arg (0)), end));
        }

        if (c.member == "GetCharacterAtOffset")
        {
            const auto offset = arg (0);
            return replyInt (c, offset >= 0 && offset < length ? (juce::int32) text[(int) offset] : 0);
        }

        if (c.member == "GetTextAtOffset" || c.member == "GetStringAtOffset")
        {
            // By character for the first granularity; the single line is the whole text otherwise.
            const auto offset = clamp (arg (0));
            const bool byCharacter = arg (1) == 0;
            const auto start = byCharacter ? offset : 0;
            const auto end = byCharacter ? juce::jmin (length, offset + 1) : length;

            return replyWith (c, [&] (DBusMessageIter& it) {
                appendString (it, text.substring (start, end));
                appendInt (it, start);
                appendInt (it, end);
            });
        }

        if (c.member == "GetTextBeforeOffset" || c.member == "GetTextAfterOffset")
            return replyWith (c, [&] (DBusMessageIter& it) { appendString (it, {}); appendInt (it, 0); appendInt (it, 0); });

        if (c.member == "SetCaretOffset")
            return replyBool (c, c.link.model->setCaret (c.object, clamp (arg (0))));

        if (c.member == "GetNSelections")
            return replyInt (c, 0);

        if (c.member == "GetSelection")
            return replyWith (c, [&] (DBusMessageIter& it) { appendInt (it, c.node.caret); appendInt (it, c.node.caret); });

        if (c.member == "AddSelection" || c.member == "RemoveSelection" || c.member == "SetSelection")
            return replyBool (c, false);

        if (c.member == "GetDefaultAttributes" || c.member == "GetDefaultAttributeSet")
            return replyWith (c, [] (DBusMessageIter& it) { appendEmptyDictionary (it); });

        if (c.member == "GetAttributes" || c.member == "GetAttributeRun")
            return replyWith (c, [&] (DBusMessageIter& it) { appendEmptyDictionary (it); appendInt (it, 0); appendInt (it, length); });

        if (c.member == "GetCharacterExtents" || c.member == "GetRangeExtents")
        {
            auto x = c.node.x, y = c.node.y;
            toCoordinates (c, (juce::uint32) arg (c.member == "GetRangeExtents" ? 2 : 1), x, y);
            return replyWith (c, [&] (DBusMessageIter& it) {
                appendInt (it, x);
                appendInt (it, y);
                appendInt (it, c.node.width);
                appendInt (it, c.node.height);
            });
        }

        if (c.member == "GetOffsetAtPoint")
            return replyInt (c, length);

        return nullptr;
    }

    DBusMessage* answerEditableText (Call& c)
    {
        const auto args = intArguments (c.message);
        auto arg = [&args] (size_t i) { return i < args.size() ? args[i] : (juce::int64) 0; };
        const auto& text = c.node.text;
        auto clamp = [&text] (juce::int64 offset) { return (int) juce::jlimit ((juce::int64) 0, (juce::int64) text.length(), offset); };

        if (c.member == "SetTextContents")
            return replyBool (c, c.link.model->setText (c.object, stringArgument (c.message, 0)));

        if (c.member == "InsertText")
        {
            const auto at = clamp (arg (0));
            const auto inserted = stringArgument (c.message, 1);
            return replyBool (c, c.link.model->setText (c.object, text.substring (0, at) + inserted + text.substring (at)));
        }

        if (c.member == "DeleteText" || c.member == "CutText")
        {
            const auto start = clamp (arg (0)), end = clamp (arg (1));
            return replyBool (c, end >= start && c.link.model->setText (c.object, text.substring (0, start) + text.substring (end)));
        }

        if (c.member == "CopyText")
            return reply (c);

        if (c.member == "PasteText")
            return replyBool (c, false);

        return nullptr;
    }
}
