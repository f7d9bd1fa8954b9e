<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="de">
<context>
    <name>QAbstractSpinBox</name>
    <message>
        <source>&amp;Step up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step &amp;down</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>pixtrim::TDirectoryEdit</name>
    <message>
        <source>Verzeichnis auswählen</source>
        <translation>Choose folder</translation>
    </message>
</context>
<context>
    <name>pixtrim::TfrmAbout</name>
    <message>
        <source>Info zu Pixtrim</source>
        <translation>About Pixtrim</translation>
    </message>
    <message>
        <source>Pixtrim - Komprimieren von JPEG-Grafiken </source>
        <translation>Pixtrim - compressing JPEG images </translation>
    </message>
    <message>
        <source>© Velmora - Hard- und Softwareentwicklung </source>
        <translation>© Velmora - hardware and software development </translation>
    </message>
    <message>
        <source>Internet: www.velmora.de </source>
        <translation>Internet: www.velmora.de </translation>
    </message>
    <message>
        <source>E-Mail: info@velmora.de</source>
        <translation>E-mail: info@velmora.de</translation>
    </message>
</context>
<context>
    <name>pixtrim::TfrmMain</name>
    <message>
        <source>Komprimiere JPG- Bilder V2.15228</source>
        <translation>Compress JPG images V2.15228</translation>
    </message>
    <message>
        <source>Mit Unterverzeichnissen</source>
        <translation>Include subfolders</translation>
    </message>
    <message>
        <source>Wandle BMP in JPG- Dateien</source>
        <translation>Convert BMP to JPG files</translation>
    </message>
    <message>
        <source>Wandle PNG in JPG- Dateien</source>
        <translation>Convert PNG to JPG files</translation>
    </message>
    <message>
        <source>Pixelanzahl ändern...</source>
        <translation>Change pixel count...</translation>
    </message>
    <message>
        <source>Soll-Komprimierungsrate:</source>
        <translation>Target compression rate:</translation>
    </message>
    <message>
        <source>Start Komprimierung</source>
        <translation>Start compression</translation>
    </message>
    <message>
        <source>Ende</source>
        <translation>End</translation>
    </message>
    <message>
        <source>Kopiere Zeile in Zwischenablage</source>
        <translation>Copy line to clipboard</translation>
    </message>
    <message>
        <source>Kopiere alles in Zwischenablage</source>
        <translation>Copy all to clipboard</translation>
    </message>
    <message>
        <source>Speichere JPG optimiert und progressiv</source>
        <translation>Save JPG optimized and progressive</translation>
    </message>
    <message>
        <source>Das Eingegeben Verzeichnis existiert nicht!</source>
        <translation>The folder entered does not exist!</translation>
    </message>
    <message>
        <source>Fertig.</source>
        <translation>Done.</translation>
    </message>
    <message>
        <source>Suche Dateien...</source>
        <translation>Searching files...</translation>
    </message>
    <message>
        <source>Abbruch: warte auf %1 laufende Datei(en)...</source>
        <translation>Stopping: waiting for %1 running file(s)...</translation>
    </message>
    <message>
        <source>Abbruch läuft: die abgelegten Dateien wurden nicht übernommen.</source>
        <translation>Stopping: the dropped files were not taken.</translation>
    </message>
    <message>
        <source>Setze Pixelgrenze &gt;= %1</source>
        <translation>Set pixel limit &gt;= %1</translation>
    </message>
    <message>
        <source>Ändere Pixel-Grenze auf...</source>
        <translation>Change pixel limit to...</translation>
    </message>
    <message>
        <source>Verkleinere Bilder auf 50% Größe wenn &gt;= %1 Pixel</source>
        <translation>Shrink images to 50% size if &gt;= %1 pixels</translation>
    </message>
    <message>
        <source>Pixtrim: Die Einstellungen wurden nicht gelesen (%1).</source>
        <translation>Pixtrim: the settings were not read (%1).</translation>
    </message>
    <message>
        <source>, Wert &quot;%1&quot;</source>
        <translation>, value &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Pixtrim: Die Einstellungen konnten nicht gespeichert werden (%1).</source>
        <translation>Pixtrim: the settings could not be saved (%1).</translation>
    </message>
</context>
</TS>
