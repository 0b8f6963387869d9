// Seed corpus for the gzip stream fuzzer: a few of the given captures
// compressed, each without the two bytes of magic the fuzzer puts back, and
// one in two members. Usage: gzip_stream_seeds DIR FILE...
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cstdio>

namespace {

QByteArray gzip_compressed(const QByteArray& contents) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        return {};
    QByteArray out(int(deflateBound(&stream, uLong(contents.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contents.constData()));
    stream.avail_in = uInt(contents.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return done ? out : QByteArray();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR [FILE...]\n", argv[0]);
        return 2;
    }
    const QDir corpus(QString::fromLocal8Bit(argv[1]));
    int written = 0;
    for (int i = 2; i < argc && written < 12; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 16 * 1024) continue;
        const QByteArray contents = file.readAll();
        QByteArray seed = gzip_compressed(contents);
        if (written == 0)
            seed = gzip_compressed(contents.left(contents.size() / 2)) +
                   gzip_compressed(contents.mid(contents.size() / 2));
        QFile out(corpus.filePath(QFileInfo(file).fileName() + QStringLiteral(".gz")));
        if (!out.open(QIODevice::WriteOnly) || out.write(seed.mid(2)) != seed.size() - 2) return 1;
        ++written;
    }
    return 0;
}
