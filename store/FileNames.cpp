#include "store/FileNames.h"
#include "platform/Platform.h"

bool isPlainFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~')
        || name.containsChar ('/') || name.containsChar ('\\'))
        return false;

    // A juce::String ends at its first NUL, as an OS path would; and whatever
    // else getChildFile might read into a name, the result must be one child.
    if (! platform::isAllowedFileName (name.toStdString()))
        return false;

    const juce::File probe (juce::File::getSeparatorChar() == '\\' ? "C:\\vessa-folder" : "/vessa-folder");
    const auto child = probe.getChildFile (name);
    return child.getParentDirectory() == probe && child.getFileName() == name;
}
