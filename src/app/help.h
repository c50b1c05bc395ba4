// The help box: the options and the main result codes, in the user's language.
#pragma once

#include <string>

// One blank-separated word of the command line is /?, -?, /help or --help
// (in any case, quotes around it allowed). Unlike the other options these are
// whole words: a path or value that merely contains them asks for nothing.
bool AsksForHelp(const std::wstring& commandLine);

void ShowHelpBox();
