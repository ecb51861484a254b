#include "app/CommandLine.h"

namespace korvel
{
CommandLine CommandLine::parse (const juce::String& commandLine, const juce::File& workingFolder)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    // Runs of separators give empty tokens; they carry no argument.
    tokens.removeEmptyStrings (true);
    auto token = [&] (int i) { return i < tokens.size() ? tokens[i] : juce::String(); };

    CommandLine result;
    const auto command = token (0);
    if (command == "--analyse-voice")
    {
        result.mode = analyseVoice;
        result.pipeName = token (1);
        return result;
    }
    if (command == "--render" && tokens.size() >= 4)
    {
        result.mode = render;
        result.output = workingFolder.getChildFile (token (1).unquoted());
        result.scene = juce::jlimit (0, 5, token (2).getIntValue());
        result.seconds = juce::jlimit (10, 3600, token (3).getIntValue());
        // "--session" in the seed's place is the flag, with the default seed.
        if (token (4) == "--session")
            result.session = true;
        else
        {
            if (tokens.size() >= 5)
                result.seed = token (4).getIntValue();
            result.session = token (5) == "--session";
        }
        return result;
    }

    if (command == "--generate-test")
    {
        result.mode = generationTest;
        result.report = workingFolder.getChildFile ("build/generation.txt");
        return result;
    }
    if (command == "--test")
    {
        result.mode = offlineTest;
        // The suite writes six files: only into a folder below the working folder.
        const auto folder = workingFolder.getChildFile (token (1).unquoted());
        result.testFolder = token (1).unquoted().isNotEmpty() && folder.isAChildOf (workingFolder)
                                ? folder
                                : workingFolder.getChildFile ("build/test").getNonexistentSibling();
        const int seconds = token (2).getIntValue();
        result.testSeconds = seconds < 3 ? 2 : seconds;
        result.makerPlugins = token (3) != "dry";
        return result;
    }

    const juce::String path = commandLine.trim().unquoted();
    if (juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension ("korvel"))
        result.sessionFile = juce::File (path);
    return result;
}
}
