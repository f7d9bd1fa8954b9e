// The window ended by SIGTERM, SIGHUP or SIGINT during a job, as a logout or
// kill ends it: the real program, offscreen, over a folder of photos. It
// must end like its close box (the files in hand finish, no "_n" temporary
// is left, the settings are saved) and exit with 128 + the signal's number.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include "photo_files.h"
#include "process_run.h"

namespace {

QString WindowProgram() { return QStringLiteral(PIXTRIM_WINDOW); }

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Temporaries(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral("*_n")}, QDir::Files | QDir::Hidden);
}

}  // namespace

class TstSignalClose : public QObject {
    Q_OBJECT

private slots:
    void endsLikeTheCloseBox_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int{SIGTERM};
        QTest::newRow("SIGHUP") << int{SIGHUP};
        QTest::newRow("SIGINT") << int{SIGINT};
    }
    void endsLikeTheCloseBox() {
        QFETCH(int, signal);
        QTemporaryDir sandbox;
        QVERIFY(sandbox.isValid());
        const QString photos = sandbox.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(photos));
        // Enough work that the job still runs when the signal comes.
        constexpr int kPhotos = 16;
        QMap<QString, QByteArray> originals;
        for (int i = 0; i < kPhotos; ++i) {
            const QString path =
                photos + QStringLiteral("/IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            pixtrim::testsupport::writePhotoJpeg(path.toStdString(), 1600, 1200,
                                                 static_cast<uint32_t>(i + 1), 95);
            originals[path] = ReadAll(path);
        }
        // Settings of an earlier run with a line a save drops: a fresh file shows the save.
        const QString config = sandbox.filePath(QStringLiteral("config"));
        const QString conf = config + QStringLiteral("/Velmora/Pixtrim.conf");
        QVERIFY(QDir().mkpath(config + QStringLiteral("/Velmora")));
        {
            QFile f(conf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[General]\nMaxPixel=2000\nLeftOver=1\n");
        }

        QProcess window;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        window.setProcessEnvironment(env);
        window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window.start(WindowProgram(), {photos});
        QVERIFY2(window.waitForStarted(), qPrintable(window.errorString()));

        // The job is running once a temporary appears.
        QElapsedTimer clock;
        clock.start();
        while (Temporaries(photos).isEmpty() && window.state() == QProcess::Running &&
               clock.elapsed() < 60000)
            QTest::qWait(5);
        if (Temporaries(photos).isEmpty()) {
            const auto r = pixtrim::testsupport::finishRun(window, 10000);
            QFAIL(qPrintable(QStringLiteral("the job never started; ") + r.describe()));
        }
        // Only a window still running is signalled (one that has ended has no id).
        const bool signalled = pixtrim::testsupport::signalChild(window, signal);
        const auto r = pixtrim::testsupport::finishRun(window);
        QVERIFY2(signalled, qPrintable(r.describe()));
        PIXTRIM_VERIFY_EXIT(r, 128 + signal);
        QCOMPARE(Temporaries(photos), QStringList{});
        // Stopped, not finished: some photos are still as they were; every
        // other one was replaced whole.
        int untouched = 0;
        for (auto it = originals.cbegin(); it != originals.cend(); ++it) {
            const QByteArray now = ReadAll(it.key());
            QVERIFY2(now.size() > 4096, qPrintable(it.key()));
            if (now == it.value()) ++untouched;
        }
        QVERIFY2(untouched > 0, "the whole job ran: the signal did not stop it");
        const QByteArray saved = ReadAll(conf);
        QVERIFY2(!saved.contains("LeftOver"), saved.constData());
        QVERIFY2(saved.contains("MaxPixel=2000"), saved.constData());
    }
};

QTEST_GUILESS_MAIN(TstSignalClose)
#include "tst_signal_close.moc"
