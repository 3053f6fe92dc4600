#include "fuzz/fuzz_markdown_target.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// Replays the fuzz target's seed corpus (and any crash reproducer added to it) in the normal
// build, so that every input that once mattered keeps passing.
class TstMarkdownFuzzCorpus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replay_data() {
        QTest::addColumn<QString>("path");
        const QDir corpus(QStringLiteral(SWIPELOOM_TEST_SOURCE_DIR) + u"/fuzz/markdown_corpus"_s);
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY(names.size() >= 10);
        for (const QString& name : names) {
            QTest::newRow(qPrintable(name)) << corpus.filePath(name);
        }
    }

    void replay() {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        fuzzMarkdownOnce(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
};

QTEST_GUILESS_MAIN(TstMarkdownFuzzCorpus)
#include "tst_markdown_fuzz_corpus.moc"
