/*
 * Splits the start-up line into tokens, matches the first against the known switches and fills in
 * the fields that mode needs. Output paths are resolved against the working folder, but no folder
 * or file is created here. A line that matches no switch is read once more as a whole, as the path
 * of a session to open.
 */
#include "app/CommandLine.h"

namespace korvel
{
// Spaces, dots and quotes are dropped, not replaced: "my film.1" becomes "myfilm1".
juce::String visualFolderName (const juce::String& name)
{
    const auto legal = juce::File::createLegalFileName (name).retainCharacters (
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    return legal.isEmpty() ? juce::String ("visuals") : legal;
}

CommandLine CommandLine::parse (const juce::String& commandLine, const juce::File& workingFolder)
{
    juce::StringArray tokens;
    // Quoted text stays one token but keeps its quotes, which is why paths are unquoted later.
    tokens.addTokens (commandLine, " \t\r\n", "\"");
    // Runs of separators give empty tokens; they carry no argument.
    tokens.removeEmptyStrings (true);
    // A missing argument reads as empty text, and so as 0 where a number is wanted.
    auto token = [&] (int i) { return i < tokens.size() ? tokens[i] : juce::String(); };
    auto fresh = [&] (const juce::String& path) { return workingFolder.getChildFile (path).getNonexistentSibling(); };

    CommandLine result;
    const auto command = token (0);
    result.command = command;
    result.arguments = tokens;
    result.arguments.remove (0);
    auto as = [&result] (Mode mode) -> CommandLine& { result.mode = mode; return result; };

    if (command == "--analyse-voice")
    {
        result.pipeName = token (1);
        return as (analyseVoice);
    }
    // With fewer than four tokens the line falls through to the normal start. "--render a.wav 9 5"
    // gives scene 5 and 10 seconds.
    if (command == "--render" && tokens.size() >= 4)
    {
        result.output = workingFolder.getChildFile (token (1).unquoted());
        result.scene = juce::jlimit (0, 5, token (2).getIntValue());
        result.seconds = juce::jlimit (10, 3600, token (3).getIntValue());
        // "--session" in the seed's place is the flag, with the default seed.
        if (token (4) == "--session")
            result.session = true;
        else
        {
            // Without a fifth token the default seed stays; reading the empty text would set it to
            // 0.
            if (tokens.size() >= 5)
                result.seed = token (4).getIntValue();
            result.session = token (5) == "--session";
        }
        return as (render);
    }
    if (command == "--visual-test" || command == "--visual-film")
    {
        result.folder = fresh ("build/" + visualFolderName (token (1)));
        return as (command == "--visual-test" ? visualTest : visualFilm);
    }
    if (command == "--live-test")
    {
        result.folder = fresh ("build/live-tools");
        return as (liveTest);
    }
    if (command == "--sculpt-test")
    {
        result.folder = fresh ("build/sculpt");
        return as (sculptTest);
    }
    if (command == "--performance-test")
    {
        result.report = workingFolder.getChildFile ("build/performance.txt");
        return as (performanceTest);
    }
    if (command == "--generate-test")
    {
        result.report = workingFolder.getChildFile ("build/generation.txt");
        return as (generateTest);
    }
    if (command == "--omni-test")
    {
        result.folder = fresh ("build/omni-test");
        return as (omniTest);
    }
    if (command == "--test")
    {
        // The suite writes its fixtures and reports into the folder: it must lie inside the
        // working folder and never be the working folder itself.
        const auto name = token (1).unquoted().trim();
        if (name.isEmpty())
            result.folder = fresh ("build/test");
        else
        {
            // An absolute path or a leading ".." can resolve outside, so the resolved folder is
            // tested, not the text. The mode is set even on refusal, so callers have to look at
            // error.
            result.folder = workingFolder.getChildFile (name);
            if (! result.folder.isAChildOf (workingFolder))
                result.error = "The test folder must lie inside the working folder: " + name;
        }
        const int seconds = token (2).getIntValue();
        // A missing, non-numeric or smaller value gives 2; 3 and above are kept.
        result.seconds = seconds < 3 ? 2 : seconds;
        result.makerPlugins = token (3) != "dry";
        return as (offlineTest);
    }
    if (command == "--device-test")
        return as (deviceTest);
    if (command == "--dense-test")
        return as (denseTest);
    if (command == "--preview")
        return as (preview);

    result.command.clear();
    result.arguments.clear();
    // The raw line is used because an unquoted path with spaces was split into several tokens
    // above.
    const juce::String path = commandLine.trim().unquoted();
    if (juce::File::isAbsolutePath (path) && juce::File (path).hasFileExtension ("korvel"))
        result.sessionFile = juce::File (path);
    return result;
}
}
