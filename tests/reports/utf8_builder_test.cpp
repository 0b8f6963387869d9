// The reports' one UTF-8 encoder, into both buffer types it serves, against
// Qt's UTF-8 encoder over the whole text at once: long texts go in by pieces, and no piece may end
// between the two halves of a surrogate pair.
#include "reports/core/utf8_builder.h"

#include <QString>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <string>

namespace kestrune {
namespace {

QString text_with_pair_at(qsizetype high_index) {
    QString text(high_index, QLatin1Char('a'));
    text += QStringLiteral("\U0001F4E4 \u00E9\u2500 tail");
    return text;
}

TEST(Utf8Encoder, AnyTextIsWhatQtMakesOfIt) {
    const QString cases[] = {
        QString(),
        QStringLiteral("plain ASCII"),
        QStringLiteral("\u00E9\u2500\U0001F9EC mixed"),
        QString(QChar(0xD800)) + u'x' + QChar(0xDC00),  // lone surrogates become U+FFFD
        text_with_pair_at(utf8::kPieceUnits - 1),      // the pair straddles the first piece's end
        text_with_pair_at(utf8::kPieceUnits),          // the pair starts the second piece
        text_with_pair_at(2 * utf8::kPieceUnits - 2),  // the cut moved once already
        QString(3 * utf8::kPieceUnits + 5, QChar(0x4E2D)),
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.size());
        QStringEncoder whole(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
        const QByteArray expected = whole(text);

        QByteArray bytes("head ");
        append_as_utf8(bytes, text);
        EXPECT_EQ(bytes, "head " + expected);

        std::string string = "head ";
        append_as_utf8(string, text);
        EXPECT_EQ(string, "head " + expected.toStdString());

        EXPECT_EQ(to_utf8_string(text), expected.toStdString());

        Utf8Builder builder;
        builder.append(text);
        EXPECT_EQ(builder.take(), expected);
    }
}

}  // namespace
}  // namespace kestrune
