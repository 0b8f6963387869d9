// Seed corpus for the pcapng block fuzzer: the pcapng files among the given
// captures, as they are, and all of them one after another: a file of many
// sections, each of its own link types. Usage: pcapng_block_seeds DIR FILE...
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [FILE...]\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    QByteArray sections;
    for (int i = 2; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray contents = file.read(1024 * 1024);
        if (!contents.startsWith(QByteArray("\x0A\x0D\x0D\x0A", 4))) continue;
        QFile seed(corpus.filePath(QFileInfo(file).fileName()));
        if (!seed.open(QIODevice::WriteOnly) || seed.write(contents) != contents.size()) return 1;
        if (sections.size() < 256 * 1024) sections += contents;
    }
    QFile joined(corpus.filePath(QStringLiteral("sections-joined.pcapng")));
    if (!joined.open(QIODevice::WriteOnly) || joined.write(sections) != sections.size()) return 1;
    return 0;
}
