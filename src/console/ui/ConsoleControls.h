#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFileDialog;

// Runs the console's prepared "Save as" dialog and says whether the user confirmed it; the chosen name is then
// the dialog's first selected file. By default the dialog runs modally; tests install one that inspects the
// dialog and selects a file of their own. An empty function restores the default.
using TSaveDialogRunner = std::function<bool(QFileDialog &Dialog)>;
extern TSaveDialogRunner RunSaveDialog;

// Writes Lines to FileName as Windows-1252 text, CR LF after every line, replacing the file. Throws Exception
// with a message naming the file when it cannot be written.
void SaveLinesToFile(const QString &FileName, const QStringList &Lines);
