#pragma once
// The built-in help page: its bytes (Windows-1252, CR LF, exactly as
// shipped), German or English, and writing it beside the program to open it
// in the browser.

#include <QByteArray>
#include <QString>

namespace pixtrim {

// Which of the two pages: the window's language's.
enum class HelpLanguage { German, English };

// The embedded page; empty only if the resource is missing from the build.
QByteArray HelpPageBytes(HelpLanguage language = HelpLanguage::German);

// The program's path with its extension replaced by ".htm", or ".htm"
// appended when the file name has none: D/X.exe gives D/X.htm, /usr/bin/pixtrim
// gives /usr/bin/pixtrim.htm.
QString HelpFilePath(const QString &programPath);

// Writes the page beside the program and opens it with the desktop's
// opener, at every call. A copy that already holds the page is opened as it
// is; another plain file there is deleted first and written fresh. Nothing
// is written through a link or over anything but a plain file. When the
// page can be neither written there nor is an old one left (a read-only
// program folder, a folder or a link of that name), it is placed in
// `fallbackDir` the same way and that copy is opened. Either language's page
// goes under the same name, so a page of the other language is replaced.
// Shows nothing; the path opened, or "" when none was.
QString WriteAndOpenHelpPage(const QString &programPath, const QString &fallbackDir,
                             HelpLanguage language = HelpLanguage::German);

}  // namespace pixtrim
