// TfrmMain: the choices kept between runs, loaded while the window is
// created and saved when it closes.

#include <QCheckBox>
#include <QSpinBox>
#include <QtGlobal>

#include "directory_edit.h"
#include "fMain.h"
#include "job/native_name.h"
#include "settings/settings_io.h"

namespace pixtrim {

namespace {

// "where" or "where: why" for the messages on standard error.
QString Whereabouts(const SettingsStore &store) {
    QString where = QString::fromStdString(store.Location());
    if (const std::string why = store.Problem(); !why.empty()) where += QStringLiteral(": ") + QString::fromStdString(why);
    return where;
}

}  // namespace

// Whatever cannot be read keeps its default; start-up always goes on. A
// store that is there but not read is told on standard error. The folder is
// checked afterwards (CheckFolderEdit).
void TfrmMain::LoadSettings() {
    const std::unique_ptr<SettingsStore> store = UserSettingsStore();
    const SettingsValues v = LoadSettingsValues(*store);
    if (!store->Problem().empty())
        qWarning("%s", qUtf8Printable(tr("Pixtrim: Die Einstellungen wurden nicht gelesen (%1).")
                                          .arg(Whereabouts(*store))));
    chkWithSubDir->setChecked(v.WithSubDir);
    chkBMP->setChecked(v.WithBMP);
    chkPNG->setChecked(v.WithPNG);
    chkSmall->setChecked(v.MakeSmall);
    edCompress->setValue(v.Compress);
    // As a job path: a folder name that is not UTF-8 keeps its bytes.
    edDir->setText(NameFromNative(v.Dir));
    if (v.MaxPixel > kSmallestPixelLimit) FMaxPixelLimit = v.MaxPixel;
    mnOptimize->setChecked(v.Optimize);
}

// All eight, changed or not. A failure is told on standard error; the
// window closes all the same.
void TfrmMain::SaveSettings() {
    SettingsValues v;
    v.WithSubDir = chkWithSubDir->isChecked();
    v.WithBMP = chkBMP->isChecked();
    v.WithPNG = chkPNG->isChecked();
    v.MakeSmall = chkSmall->isChecked();
    v.Compress = edCompress->value();
    v.Dir = NativeFromName(edDir->text());
    v.MaxPixel = FMaxPixelLimit;
    v.Optimize = mnOptimize->isChecked();
    const std::unique_ptr<SettingsStore> store = UserSettingsStore();
    const SaveResult saved = SaveSettingsValues(*store, v);
    if (saved.ok) return;
    QString where = Whereabouts(*store);
    if (!saved.failedAt.empty())
        where += tr(", Wert \"%1\"").arg(QString::fromStdString(saved.failedAt));
    qWarning(
        "%s",
        qUtf8Printable(
            tr("Pixtrim: Die Einstellungen konnten nicht gespeichert werden (%1).").arg(where)));
}

}  // namespace pixtrim
