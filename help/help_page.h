#pragma once
// The built-in help page: its bytes (Windows-1252, CR LF, exactly as
// shipped) and writing it beside the program to open it in the browser.

#include <QByteArray>
#include <QString>

namespace pixtrim {

// The embedded page; empty only if the resource is missing from the build.
QByteArray HelpPageBytes();

// The program's path with its extension replaced by ".htm", or ".htm"
// appended when the file name has none: D/X.exe gives D/X.htm, /usr/bin/pixtrim
// gives /usr/bin/pixtrim.htm.
QString HelpFilePath(const QString &programPath);

// Writes the page fresh beside the program (an old copy is deleted first)
// and opens it with the desktop's opener. When the page can be neither
// written there nor is an old one left (a read-only program folder, a
// folder of that name), it is written to `fallbackDir` instead and that copy
// is opened. Shows nothing; the path opened, or "" when none was.
QString WriteAndOpenHelpPage(const QString &programPath, const QString &fallbackDir);

}  // namespace pixtrim
