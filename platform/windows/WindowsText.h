#pragma once

#include <juce_core/juce_core.h>

#include <windows.h>

#include <string>

// Helpers the Windows bodies share: wide text for the W calls.
namespace platform::windows
{
    inline std::wstring wide (const juce::String& text)
    {
        return std::wstring (text.toWideCharPointer());
    }

    inline juce::String fromWide (const wchar_t* text, size_t length)
    {
        return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)),
                             length);
    }

    inline juce::String fromWide (const wchar_t* text)
    {
        return text != nullptr ? fromWide (text, wcslen (text)) : juce::String();
    }

    /** An environment variable of the process, empty when it is not set. */
    inline juce::String environmentVariable (const wchar_t* name)
    {
        const auto size = GetEnvironmentVariableW (name, nullptr, 0);

        if (size == 0)
            return {};

        std::wstring value (size, L'\0');
        const auto length = GetEnvironmentVariableW (name, value.data(), size);
        return length > 0 && length < size ? fromWide (value.data(), length) : juce::String();
    }

    /** The path for the W calls in its long form (\\?\C:\..., \\?\UNC\server\...),
        so a deep bundle is not cut at MAX_PATH. */
    inline std::wstring longPath (const juce::File& file)
    {
        auto path = file.getFullPathName().replaceCharacter ('/', '\\');

        if (path.startsWith ("\\\\?\\"))
            return wide (path);

        if (path.startsWith ("\\\\"))
            return wide ("\\\\?\\UNC\\" + path.substring (2));

        return wide ("\\\\?\\" + path);
    }

    /** The system's own text for an error code, without its line end. */
    inline juce::String describeError (DWORD code)
    {
        wchar_t* buffer = nullptr;
        const auto length = FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                            nullptr, code, 0, reinterpret_cast<wchar_t*> (&buffer), 0, nullptr);
        juce::String text;

        if (length > 0 && buffer != nullptr)
            text = fromWide (buffer, length).trimEnd();

        if (buffer != nullptr)
            LocalFree (buffer);

        return text.isNotEmpty() ? text : "erro " + juce::String ((int) code);
    }
}
