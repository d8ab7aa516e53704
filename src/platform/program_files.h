#pragma once
// Where the programs find the files they read. A program directory of its own (a build tree,
// ./run's build/run, a portable copy) holds them beside the program. An installed program's
// directory is not the user's to write: there the load file, the manual and a default
// tirnak.ini come from the installed data directory, and the settings from the user's
// configuration directory once the user has a settings file of their own.

#include <string>

namespace platform {

constexpr const char* kSettingsFileName = "tirnak.ini";

struct ProgramFiles {
  std::string appDir;   // the program's directory, ending in "/"
  std::string dataDir;  // the installed data directory, ending in "/"
  std::string userDir;  // the user's configuration directory for the programs, ending in "/"
};

// The files for a program in appDir: the data directory at its place relative to the
// program's, the user's directory under $XDG_CONFIG_HOME (an absolute path) or ~/.config.
ProgramFiles LocateProgramFiles(const std::string& appDir);

// The directory that holds name: appDir when the file is there, otherwise dataDir.
std::string DirHolding(const ProgramFiles& files, const std::string& name);

// The directory whose tirnak.ini is read (its [tirnak] keys and its [ports]): appDir when it
// holds one, else userDir when it holds one, else dataDir (the installed default).
std::string SettingsDir(const ProgramFiles& files);

// The settings file to write: appDir's when it holds one, else the user's. The user's is
// made first when missing, as a copy of the installed default (so that its port map and
// comments carry over) or empty, with its directory. The path is returned either way: a
// write that then fails goes unreported, as every settings write does.
std::string PrepareSettingsFile(const ProgramFiles& files);

}  // namespace platform
