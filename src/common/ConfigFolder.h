#pragma once

#include <QString>

// The configuration folder: where the settings file lives and where relative log file names are taken from.
// "$HOME/.Karvel/Sentrel/" unless the program was started with a folder of its own (--config-dir). Always
// absolute, with a trailing "/". Main thread only.
QString ConfigFolder();

// Uses Folder instead of the default for the rest of the run (a relative Folder is taken from the current
// folder; a trailing "/" is added). An empty Folder restores the default. main sets it before anything reads
// the settings or opens a log file; tests reset it.
void SetConfigFolder(const QString &Folder);

// True while a folder set by SetConfigFolder is in use.
bool ConfigFolderIsSet();
